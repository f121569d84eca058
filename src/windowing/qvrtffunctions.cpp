/*
 * Loads RTF files from disk and shows RTF text in a rich-edit control. LoadRtfFile resolves the
 * path, reads a bounded prefix of the file and stops at the first zero byte. ShowRtfText queues
 * the work to the control's GUI thread, where a CQvRtfReader fills the document and the formatting
 * rect is placed at the top or centred. ShowRtfFile chains the two and shows the control even when
 * loading failed, in which case the text is empty and the control is shown empty.
 */
#include "windowing/qvrtffunctions.h"

#include "foundation/qvpaths.h"
#include "foundation/qvtrace.h"
#include "windowing/cricheditctrl.h"
#include "windowing/qvrtfreader.h"

#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {
// Upper bound on bytes read; a longer file is cut here, so its RTF may end inside a group, which
// the reader tolerates.
constexpr std::size_t kMaxRtfBytes = 10000;
}

bool LoadRtfFile(const std::string& path, std::string& text) {
    text.clear();
    std::string resolved = NormalizeSeparators(path);
    // A path that does not exist as spelled gets a case-insensitive match tried before opening.
    if (!FileExists(resolved))
        resolved = ResolvePathCaseInsensitive(resolved);
    std::ifstream file(resolved, std::ios::binary);
    if (!file)
        return false;
    // The buffer is sized to the cap and then shrunk to what read() delivered; an empty file gives
    // gcount 0, an empty text and still true.
    std::string bytes(kMaxRtfBytes, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    // Taken as a zero-terminated text: a zero byte ends it.
    text.assign(bytes.c_str(), std::strlen(bytes.c_str()));
    return true;
}

void ShowRtfText(CRichEditCtrl* control, const std::string& rtf, int verticalMode) {
    QV_ASSERT(control != nullptr);
    if (!control)
        return;
    QV_ASSERT(verticalMode == 0 || verticalMode == 2);
    // rtf is captured by copy, so the queued lambda owns its text after the caller has returned.
    control->RunOnGui([rtf, verticalMode](CRichEditCtrl& c) {
        // Hidden while the document is rebuilt and laid out, then shown again at the end.
        c.hide();
        const CRect client = c.GetClientRect();
        // The full client rect is applied before reading so the line positions measured below use
        // the control's width.
        c.SetFormattingRect(client);
        CQvRtfReader reader;
        reader.Read(rtf, *c.document());
        if (c.GetZoom() != 1.0)
            c.ApplyZoomToDocument();

        int top = 0;
        // Centring uses the tops of the first and last lines. Example: client height 300 gives
        // half 150; line tops 0 and 100 give textHalf 50, so the text starts 100 pixels down.
        if (verticalMode == 2) {
            const int end = c.document()->characterCount() - 1;
            const double startY = c.LineTopOfPosition(0);
            const double endY = c.LineTopOfPosition(end);
            const int half = client.Height() / 2;
            const int textHalf = static_cast<int>((endY - startY) / 2.0);
            // A text taller than the control keeps its first lines in view.
            top = std::max(0, half - textHalf);
        }
        // The top offset pushes the text down; mode 0 keeps it at 0.
        c.SetFormattingRect({0, top, client.Width(), client.Height()});
        c.verticalScrollBar()->setValue(0);
        c.show();
    });
}

bool ShowRtfFile(CRichEditCtrl* control, const std::string& path, int verticalMode) {
    std::string text;
    const bool loaded = LoadRtfFile(path, text);
    ShowRtfText(control, text, verticalMode);
    return loaded;
}
