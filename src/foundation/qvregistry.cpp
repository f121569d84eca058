/*
 * Keeps program settings in a QSettings INI file held by one process-wide RegistryState and
 * guarded by its recursive mutex. InitRegistry picks the file under the XDG config folder,
 * UseRegistryScratchCopy can swap it for a temporary copy, and CloseRegistry saves the settings,
 * drops the store and deletes that copy. Reads and writes turn section and name into a
 * "section/name" key, and each write syncs at once and reports whether saving succeeded. Doubles,
 * pairs and rectangles travel as text through the string functions. The mutex is recursive because
 * those wrappers hold it while calling the string functions, which lock it again.
 */
#include "foundation/qvregistry.h"

#include "foundation/qvtrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryFile>

#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// A registry string value held 511 characters and its terminating zero.
constexpr int kMaxStringChars = 511;

// settings is null before InitRegistry, after CloseRegistry and after a failed InitRegistry;
// scratchPath is non-empty only while a private copy is in use.
struct RegistryState {
    std::recursive_mutex lock;
    std::unique_ptr<QSettings> settings;
    QString scratchPath; // the private copy in use, if any
};

// As a function-local static, the state is built on first use, whatever the order of static
// initialisation.
RegistryState& State() {
    static RegistryState state;
    return state;
}

// QSettings treats "/" as the group separator, so section "Window" and name "Size" become key Size
// in group [Window].
QString Key(const std::string& section, const std::string& name) {
    return QString::fromStdString(section) + "/" + QString::fromStdString(name);
}

// Uses $XDG_CONFIG_HOME when it is set and non-empty, else ~/.config.
QString ConfigHome() {
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + "/.config";
    return home;
}

// Called with the lock held.
QSettings* Settings() {
    RegistryState& s = State();
    QV_ASSERT(s.settings != nullptr);
    return s.settings.get();
}

// sync writes pending changes and rereads the file; status reports an access or format error,
// which becomes false for the caller.
bool Sync(QSettings* settings) {
    settings->sync();
    return settings->status() == QSettings::NoError;
}

// "%1.10f", independent of the process locale (Qt sets the user's locale, which may use a comma).
std::string FormatDouble(double value) {
    // 400 bytes hold the largest double in fixed notation with ten decimals (309 integer digits
    // plus sign, point and decimals). Example: 2.5 gives "2.5000000000". to_chars writes no
    // terminator, so the string is cut at result.ptr.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 10);
    return std::string(buffer, result.ptr);
}

// A single-precision "%f" scan: leading blanks skipped, the number read as a float.
double ScanSingle(const std::string& text) {
    // from_chars neither skips leading whitespace nor accepts "+", so both are stripped here. It
    // also ignores the locale, so "." is always the decimal point.
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    float number = 0.0f;
    // Parsing into a float rounds to single precision: "0.1000000000" comes back as
    // 0.100000001490116. On a parse error number keeps its 0.
    const auto result = std::from_chars(begin, end, number);
    QV_ASSERT(result.ec == std::errc());
    return static_cast<double>(number);
}

} // namespace

bool InitRegistry(const std::string& key) {
    RegistryState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    QString relative = QString::fromStdString(key);
    // Either separator becomes "/" and trailing ones are dropped, so "Lab\Viewer\" maps to <config
    // home>/Lab/Viewer.conf.
    relative.replace('\\', '/');
    while (relative.endsWith('/'))
        relative.chop(1);
    const QString path = ConfigHome() + "/" + relative + ".conf";
    // mkpath creates the folder and any missing parents, and it also succeeds when they already
    // exist.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        QV_ASSERT(!"InitRegistry: cannot create the settings folder");
        // With the previous store dropped, later reads give defaults and writes give false instead
        // of touching the old file.
        s.settings.reset();
        return false;
    }
    // An explicit path with IniFormat bypasses Qt's organisation and application lookup.
    s.settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    return true;
}

void CloseRegistry() {
    RegistryState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Pending changes are flushed before the QSettings object goes, and the scratch copy is
    // deleted so rehearsal data does not outlive the registry.
    if (s.settings)
        s.settings->sync();
    s.settings.reset();
    if (!s.scratchPath.isEmpty())
        QFile::remove(s.scratchPath);
    s.scratchPath.clear();
}

bool UseRegistryScratchCopy() {
    RegistryState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!s.settings)
        return false;
    // A second call keeps the existing copy, so earlier rehearsal writes survive.
    if (!s.scratchPath.isEmpty())
        return true;
    // Syncing first puts pending writes into the user's file, so the copy starts from its current
    // state.
    s.settings->sync();
    // XXXXXX is replaced by a unique name. setAutoRemove(false) keeps the file after copy goes out
    // of scope, because CloseRegistry removes it later.
    QTemporaryFile copy(QDir::tempPath() + "/zaf-settings-XXXXXX.conf");
    copy.setAutoRemove(false);
    if (!copy.open())
        return false;
    QFile original(s.settings->fileName());
    // A user file that does not exist yet or cannot be read leaves the copy empty, and the switch
    // still happens.
    if (original.open(QIODevice::ReadOnly))
        copy.write(original.readAll());
    copy.close();
    s.scratchPath = copy.fileName();
    // From here on the user's file is no longer opened; every read and write goes to the copy.
    s.settings = std::make_unique<QSettings>(s.scratchPath, QSettings::IniFormat);
    return true;
}

std::string GetRegistryFilePath() {
    RegistryState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.settings ? s.settings->fileName().toStdString() : std::string();
}

int ReadRegistryInt(const std::string& section, const std::string& name, int defaultValue) {
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    QSettings* settings = Settings();
    if (!settings)
        return defaultValue;
    // The value is invalid when the key is absent, which falls back to the default.
    const QVariant value = settings->value(Key(section, name));
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    // Read as text and trimmed, so " 42 " in a hand-edited file still gives 42, while "4x" fails
    // and gives the default.
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

std::string ReadRegistryString(const std::string& section, const std::string& name,
                               const std::string& defaultValue) {
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    QSettings* settings = Settings();
    if (!settings)
        return defaultValue;
    const QVariant value = settings->value(Key(section, name));
    if (!value.isValid())
        return defaultValue;
    // An unquoted text with commas in a hand-edited file comes back as a list.
    QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(", ")
                                                            : value.toString();
    // A value over 511 characters yields the default, not a shortened text.
    if (text.size() > kMaxStringChars) {
        QV_ASSERT(!"ReadRegistryString: value too long for the read buffer");
        return defaultValue;
    }
    // Everything from the first zero character on is dropped.
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    return text.toStdString();
}

bool WriteRegistryInt(const std::string& section, const std::string& name, int value) {
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    QSettings* settings = Settings();
    if (!settings)
        return false;
    // QSettings stores the int as text in the INI file, and ReadRegistryInt parses that text back.
    settings->setValue(Key(section, name), value);
    return Sync(settings);
}

bool WriteRegistryString(const std::string& section, const std::string& name,
                         const std::string& value) {
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    QSettings* settings = Settings();
    if (!settings)
        return false;
    settings->setValue(Key(section, name), QString::fromStdString(value));
    return Sync(settings);
}

double ReadRegistryDouble(const std::string& section, const std::string& name,
                          double defaultValue) {
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    // The default is formatted and rescanned like a stored value, so it also comes back at single
    // precision: a default of 0.1 returns 0.100000001490116. The lock is held across both calls,
    // which the recursive mutex allows.
    const std::string text = ReadRegistryString(section, name, FormatDouble(defaultValue));
    return ScanSingle(text);
}

bool WriteRegistryDouble(const std::string& section, const std::string& name, double value) {
    return WriteRegistryString(section, name, FormatDouble(value));
}

bool ReadRegistryPair(const std::string& section, const std::string& name, int& first,
                      int& second) {
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    // A missing key and empty text both return false. An unquoted "3, 4" read back as a list is
    // rejoined with ", " by ReadRegistryString, so it still parses.
    const std::string text = ReadRegistryString(section, name, "");
    if (text.empty())
        return false;
    int a = 0, b = 0;
    // The comma must follow the first number directly, and spaces after it are optional: "3,4" and
    // "3,  4" parse, "3 4" gives false. Text after the second number is ignored.
    if (std::sscanf(text.c_str(), "%d, %d", &a, &b) != 2)
        return false;
    first = a;
    second = b;
    return true;
}

bool WriteRegistryPair(const std::string& section, const std::string& name, int first, int second) {
    char buffer[64];
    // Example: 640 and 480 are stored as "640, 480". 64 bytes easily hold two ints of at most 11
    // characters each.
    std::snprintf(buffer, sizeof buffer, "%d, %d", first, second);
    return WriteRegistryString(section, name, buffer);
}

bool ReadRegistryRect(const std::string& section, const std::string& name, int& a, int& b, int& c,
                      int& d) {
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    const std::string text = ReadRegistryString(section, name, "");
    if (text.empty())
        return false;
    int v[4] = {0, 0, 0, 0};
    // The same rule as for pairs: each comma must follow its number directly, and fewer than four
    // numbers gives false.
    if (std::sscanf(text.c_str(), "%d, %d, %d, %d", &v[0], &v[1], &v[2], &v[3]) != 4)
        return false;
    a = v[0];
    b = v[1];
    c = v[2];
    d = v[3];
    return true;
}

bool WriteRegistryRect(const std::string& section, const std::string& name, int a, int b, int c,
                       int d) {
    char buffer[96];
    // 96 bytes hold four ints of up to 11 characters plus three ", " separators.
    std::snprintf(buffer, sizeof buffer, "%d, %d, %d, %d", a, b, c, d);
    return WriteRegistryString(section, name, buffer);
}
