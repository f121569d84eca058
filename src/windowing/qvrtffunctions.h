#pragma once

#include <string>

class CRichEditCtrl;

// Formatted texts from RTF files, shown in a rich-edit control.

// Reads at most the first 10000 bytes of the file, up to the first zero byte, as 8-bit text.
// False (and an empty text) when the file cannot be opened.
bool LoadRtfFile(const std::string& path, std::string& text);

// Replaces the control's content with the RTF text and shows the control. Mode 0 puts the text at
// the top; mode 2 centres it vertically (a text taller than the control starts at the top). Any
// other mode is an assertion and acts as 0. Callable from any thread (queued to the GUI thread).
void ShowRtfText(CRichEditCtrl* control, const std::string& rtf, int verticalMode);

// LoadRtfFile, then ShowRtfText with what was loaded; returns what LoadRtfFile returned.
bool ShowRtfFile(CRichEditCtrl* control, const std::string& path, int verticalMode);
