// Small helpers the runtime's tests share: bytes written as a list, and the
// check that a body raises the runtime's named exception with its reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ProtocolBuffers/ProtocolBuffers.h"

inline std::vector<uint8_t> B(std::initializer_list<int> bytes) {
  std::vector<uint8_t> out;
  for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}

inline void ExpectThrows(const std::function<void()>& body, const std::string& name, const std::string& reason) {
  try {
    body();
    ADD_FAILURE() << "no exception, expected " << name << " \"" << reason << "\"";
  } catch (const PBException& e) {
    EXPECT_EQ(e.name(), name);
    EXPECT_EQ(e.reason(), reason);
  }
}
