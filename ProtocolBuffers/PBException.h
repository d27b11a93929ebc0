// The runtime's one failure mechanism: an exception that carries a fixed name
// and a reason text. Callers that parse network or stored data catch it.
// Thread context: value type, any thread.
#pragma once

#include <exception>
#include <string>

inline constexpr const char* NSParseErrorException = "NSParseErrorException";
inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* NSRangeException = "NSRangeException";
inline constexpr const char* NSGenericException = "NSGenericException";
inline constexpr const char* PBArrayTypeMismatchException = "PBArrayTypeMismatchException";
inline constexpr const char* PBArrayNumberExpectedException = "PBArrayNumberExpectedException";
inline constexpr const char* PBArrayAllocationFailureException = "PBArrayAllocationFailureException";
inline constexpr const char* PBOutOfSpaceException = "OutOfSpace";
inline constexpr const char* PBWriteFailedException = "WriteFailed";

class PBException : public std::exception {
 public:
  PBException(std::string name, std::string reason);

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  // "name: reason", for logs.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string name_;
  std::string reason_;
  std::string what_;
};

// Throws a PBException whose reason is formatted printf-style.
[[noreturn]] void PBRaise(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
