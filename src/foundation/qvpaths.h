#pragma once

#include <string>

// File system helpers. Paths are UTF-8 and built with "/".

// Creates one folder (no intermediate folders); true on success.
bool CreateFolder(const std::string& path);
// True when the path is a file that can be opened for reading; a folder gives false.
bool FileExists(const std::string& path);
// The folder of the running executable, ending with "/".
std::string GetProgramFolder();
// The text before the last "."; empty when there is none (a dot in a folder name counts too).
std::string PathWithoutExtension(const std::string& path);
// Copies the folder with everything in it (hidden files included) into destination, creating it.
// Done in-process: no shell or command line ever sees the paths.
bool CopyFolder(const std::string& source, const std::string& destination);
// The "Demos" folder shipped with the program: beside the executable, else in the installed data
// folder, else in the source tree (a run from the build tree). Empty when none exists.
std::string FindDemosFolder();
// The user's documents folder (XDG), else $HOME/Documents; no trailing "/".
std::string GetDocumentsFolder();
// path with every "\" turned into "/" (names read from experiment files may use either).
std::string NormalizeSeparators(const std::string& path);
// The path as it exists on disk: each component that does not exist exactly is matched against
// the folder's entries ignoring letter case. Returns the input unchanged when nothing matches.
std::string ResolvePathCaseInsensitive(const std::string& path);
