/*
 * Runs a command-line tool through QProcess, with extra environment entries laid over the
 * inherited environment, and keeps its exit code and both output streams. It also builds a mono
 * PCM wave file in memory, where one little-endian helper writes both the header fields and the
 * samples.
 */
#include "toolprocess.h"

#include <QProcess>

ToolProcess ToolProcess::Run(const char* program, const QStringList& arguments,
                             const QStringList& environment) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment)
        env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ToolProcess run;
    // On a timeout, or when the program never starts, the result keeps exitCode -1 and empty
    // outputs.
    if (!process.waitForFinished(120000))
        return run;
    // A crash also reports -1, so it cannot be mistaken for a real exit code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

namespace {
// Writes the low `bytes` bytes, least significant first: Le(0x1234, 2) gives 0x34 0x12.
std::string Le(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}
} // namespace

std::string WaveBytes(int bits, int rate, int frames, std::int32_t (*sample)(int frame)) {
    const int bytes = bits / 8;
    std::string data;
    for (int i = 0; i < frames; ++i) {
        // 8-bit wave samples are unsigned.
        const std::int32_t value = bits == 8 ? sample(i) + 128 : sample(i);
        data += Le(static_cast<std::uint32_t>(value), bytes);
    }
    // The fields are format 1 (PCM), one channel, the rate, the byte rate (rate * bytes, since
    // there is one channel), the block align (bytes) and the bits.
    const std::string fmt = Le(1, 2) + Le(1, 2) + Le(static_cast<std::uint32_t>(rate), 4) +
                            Le(static_cast<std::uint32_t>(rate * bytes), 4) +
                            Le(static_cast<std::uint32_t>(bytes), 2) +
                            Le(static_cast<std::uint32_t>(bits), 2);
    const std::string body = "WAVEfmt " + Le(16, 4) + fmt + "data" +
                             Le(static_cast<std::uint32_t>(data.size()), 4) + data;
    // The RIFF size counts every byte after the size field itself.
    return "RIFF" + Le(static_cast<std::uint32_t>(body.size()), 4) + body;
}
