// The introduction, break and completion texts: the RTF reader into a document, which is then
// laid out as the text window does, so values that stall Qt's layout show up as timeouts.
#include "fuzzinput.h"
#include "windowing/qvrtfreader.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdlib>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(*argc, *argv);
    CFuzzInput::Folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The text loader reads at most this much of a file.
    if (size > 10000)
        return -1;
    QTextDocument document;
    document.setTextWidth(800);
    CQvRtfReader reader;
    reader.Read(std::string_view(reinterpret_cast<const char*>(data), size), document);
    const QSizeF laidOut = document.size();
    CFuzzInput::EndOfInput();
    return laidOut.height() < 0 ? -1 : 0;
}
