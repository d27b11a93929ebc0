// Runs one of this folder's Python reference scripts on int16 samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace ostra_test {

// Hands test data to a Python script through temporary files and reads its answer back.
// RunReference exchanges raw int16 samples, while RunReferenceRecords exchanges text that
// WriteRecords produces and ReadRecords parses; ExpectRecordMatches then compares such an answer
// with the code's own record. Failures to write or to run the script are recorded as gtest
// failures without stopping, so callers still get a result, possibly empty, and should check its
// size.
inline std::vector<int16_t> RunReference(const std::string& script, const std::string& args,
                                         const std::vector<int16_t>& input) {
  // These are arrays because mkstemp writes the unique name over the X's in place.
  char in_name[] = "/tmp/ostra-apm-ref-in-XXXXXX";
  char out_name[] = "/tmp/ostra-apm-ref-out-XXXXXX";
  const int in_fd = mkstemp(in_name);
  const int out_fd = mkstemp(out_name);
  // Just the name is needed, as the script opens the file itself. The file already exists, so a
  // script that writes nothing yields an empty result.
  close(out_fd);
  const ssize_t bytes = static_cast<ssize_t>(input.size() * sizeof(int16_t));
  if (write(in_fd, input.data(), bytes) != bytes) ADD_FAILURE() << "cannot write the reference input";
  close(in_fd);
  // The shell splits args at its spaces: "16000 9 3 1" arrives as four arguments, followed by the
  // input and output names.
  const std::string command = std::string("/usr/bin/python3 ") + RELLIX_SOURCE_DIR +
                              "/tests/ostra/modules/audio_processing/" + script + " " + args + " " + in_name + " " +
                              out_name;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out_name, std::ios::binary);
  std::vector<int16_t> result;
  int16_t v;
  while (file.read(reinterpret_cast<char*>(&v), sizeof(v))) result.push_back(v);
  unlink(in_name);
  unlink(out_name);
  return result;
}

// Named integer lists, one "name v1 v2 ..." line each; a line "case" starts
// the next record. The reference scripts that work step by step read and
// write records of this form.
using Record = std::map<std::string, std::vector<int64_t>>;

inline std::string WriteRecords(const std::vector<Record>& records) {
  std::ostringstream out;
  for (const Record& record : records) {
    out << "case\n";
    // The map gives the names in sorted order. An empty list becomes a line with the name alone,
    // which ReadRecords turns back into an empty list.
    for (const auto& [name, values] : record) {
      out << name;
      for (int64_t v : values) out << ' ' << v;
      out << '\n';
    }
  }
  return out.str();
}

inline std::vector<Record> ReadRecords(const std::string& text) {
  std::vector<Record> records;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    if (!(fields >> name)) continue;
    if (name == "case") {
      records.emplace_back();
      continue;
    }
    // Fields ahead of the first "case" line get a record of their own.
    if (records.empty()) records.emplace_back();
    // A name repeated within a record appends to its list. Reading stops at the first token that
    // is not an integer.
    std::vector<int64_t>& values = records.back()[name];
    int64_t v;
    while (fields >> v) values.push_back(v);
  }
  return records;
}

// Runs a step-by-step reference script on records and returns its records,
// one per input record.
inline std::vector<Record> RunReferenceRecords(const std::string& script, const std::vector<Record>& input) {
  char in_name[] = "/tmp/ostra-apm-rec-in-XXXXXX";
  char out_name[] = "/tmp/ostra-apm-rec-out-XXXXXX";
  const int in_fd = mkstemp(in_name);
  const int out_fd = mkstemp(out_name);
  close(out_fd);
  const std::string text = WriteRecords(input);
  if (write(in_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    ADD_FAILURE() << "cannot write the reference input";
  }
  close(in_fd);
  const std::string command = std::string("/usr/bin/python3 ") + RELLIX_SOURCE_DIR +
                              "/tests/ostra/modules/audio_processing/" + script + " " + in_name + " " + out_name;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out_name);
  std::stringstream buffer;
  buffer << file.rdbuf();
  unlink(in_name);
  unlink(out_name);
  std::vector<Record> result = ReadRecords(buffer.str());
  // Callers pair the records by position, so a different count is reported here.
  EXPECT_EQ(result.size(), input.size()) << script << " answered a different number of records";
  return result;
}

// Every list the reference wrote must match the code's list of that name.
inline void ExpectRecordMatches(const Record& expected, const Record& actual, const std::string& what) {
  for (const auto& [name, values] : expected) {
    const auto it = actual.find(name);
    // The check goes one way: names found just in the code's record are not reported.
    if (it == actual.end()) {
      ADD_FAILURE() << what << ": the code gave no " << name;
      continue;
    }
    if (it->second == values) continue;
    // Ends at the first difference or at the end of the shorter list. For 1 2 3 from the rules and
    // 1 2 from the code it is 2, and the message gives "nothing" for the code.
    size_t at = 0;
    while (at < values.size() && at < it->second.size() && values[at] == it->second[at]) ++at;
    ADD_FAILURE() << what << ": " << name << " differs first at [" << at << "]: the code gives "
                  << (at < it->second.size() ? std::to_string(it->second[at]) : std::string("nothing"))
                  << ", the rules give "
                  << (at < values.size() ? std::to_string(values[at]) : std::string("nothing")) << " ("
                  << it->second.size() << " and " << values.size() << " values)";
  }
}

}  // namespace ostra_test
