// Blocks moved whole and through their stored form (a closure's bytes kept in
// a container's own memory): what a closure captured survives every move
// byte for byte, and is released exactly once, unrun or after running.
#include "Platform/Dispatch/Block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Counts its releases.
struct Counted {
  explicit Counted(int* released) : released_(released) {}
  ~Counted() { ++*released_; }
  int* released_;
};

template <size_t Words>
bool WordsIntact(const std::array<uint32_t, Words>& words) {
  for (size_t i = 0; i < Words; ++i)
    if (words[i] != 0x5a5a0000u + i) return false;
  return true;
}

// A closure that checks every captured byte when run; `Owning` adds a
// capture with a destructor, `Words` sets its size (none: the pointers alone).
template <size_t Words, bool Owning>
plat::Block MakeBlock(int* ran, int* released) {
  std::array<uint32_t, Words> words{};
  for (size_t i = 0; i < Words; ++i) words[i] = static_cast<uint32_t>(0x5a5a0000u + i);
  if constexpr (Owning && Words == 0) {
    return [ran, owned = std::make_unique<Counted>(released)] { ++*ran; };
  } else if constexpr (Owning) {
    return [words, ran, owned = std::make_unique<Counted>(released)] {
      if (WordsIntact(words)) ++*ran;
    };
  } else if constexpr (Words == 0) {
    (void)released;
    return [ran] { ++*ran; };
  } else {
    (void)released;
    return [words, ran] {
      if (WordsIntact(words)) ++*ran;
    };
  }
}

struct Case {
  const char* name;
  plat::Block (*make)(int* ran, int* released);
  bool owning;
};

// Sizes on both sides of the two fixed copy sizes (half and all of the
// inline storage), trivially copyable and not, and one held on the heap.
const Case kCases[] = {
    {"a pointer, copyable", MakeBlock<0, false>, false},
    {"16 bytes, copyable", MakeBlock<2, false>, false},
    {"24 bytes, copyable", MakeBlock<3, false>, false},
    {"32 bytes, copyable", MakeBlock<6, false>, false},
    {"owning, 16 bytes", MakeBlock<0, true>, true},
    {"owning, 32 bytes", MakeBlock<4, true>, true},
    {"owning, on the heap", MakeBlock<40, true>, true},
};

TEST(BlockTest, MovedBlocksKeepEveryCapturedByteAndReleaseOnce) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int ran = 0, released = 0;
    {
      plat::Block first = c.make(&ran, &released);
      plat::Block second(std::move(first));
      EXPECT_FALSE(first);
      plat::Block third;
      third = std::move(second);
      third();
      third();
      EXPECT_EQ(ran, 2);
      EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, c.owning ? 1 : 0);
  }
}

TEST(BlockTest, AStoredClosureComesBackWholeOrIsReleasedUnrunOnce) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int ran = 0, released = 0;
    alignas(plat::Block::kStoredAlign) unsigned char first[plat::Block::kStoredMax];
    alignas(plat::Block::kStoredAlign) unsigned char second[plat::Block::kStoredMax];
    plat::Block block = c.make(&ran, &released);
    const size_t size = block.storedSize();
    ASSERT_GT(size, 0u);
    const size_t room = plat::Block::storedRoom(size);
    ASSERT_LE(room, sizeof(first));
    // A container packs the next record right behind the room it gave.
    constexpr unsigned char kBehind = 0xee;
    std::memset(first, kBehind, sizeof(first));
    const plat::Block::Kind* kind = block.storeInto(first);
    EXPECT_FALSE(block);
    for (size_t i = room; i < sizeof(first); ++i) ASSERT_EQ(first[i], kBehind) << "byte " << i << " past the room";
    EXPECT_EQ(plat::Block::storedSize(kind), size);
    plat::Block::relocateStored(kind, second, first);
    plat::Block back;
    back.loadFrom(kind, second);
    back();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(released, 0);
    back = nullptr;
    EXPECT_EQ(released, c.owning ? 1 : 0);

    plat::Block dropped = c.make(&ran, &released);
    kind = dropped.storeInto(first);
    plat::Block::destroyStored(kind, first);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(released, c.owning ? 2 : 0);
  }
  plat::Block empty;
  EXPECT_EQ(empty.storedSize(), 0u);
  EXPECT_EQ(empty.storeInto(nullptr), nullptr);
}

}  // namespace
