// Where the main job's lines go. What a user reads (progress, the list, a
// failure in one plain line) goes to the terminal; the diagnostic log (the
// model's failure lines, the call stack's log, the runtime's own lines) goes
// to standard error, which the job points at a file under its home unless
// it runs with --verbose.
//
// Any thread; each line is one write.
#pragma once

#include <string>

// A line for the user, on standard output.
void AppOutputSay(const std::string& line);
// A failure for the user, on the terminal's standard error even when the
// diagnostic log goes to a file.
void AppOutputFail(const std::string& line);
// A line of the diagnostic log.
void AppOutputDiagnostic(const std::string& line);

// Points standard error (and with it every diagnostic line) at `path`,
// emptied first, keeping the terminal for AppOutputFail. False, with the
// reason in `why`, when the file cannot be opened; nothing changes then.
bool AppOutputSendDiagnosticsToFile(const std::string& path, std::string* why);
