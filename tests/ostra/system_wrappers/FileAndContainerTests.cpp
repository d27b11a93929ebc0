// The file object's limits (name length, short reads, size cap), the list
// and map containers, and the log line's prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "ostra/system_wrappers/file_wrapper.h"
#include "ostra/system_wrappers/list_wrapper.h"
#include "ostra/system_wrappers/log_message.h"
#include "ostra/system_wrappers/map_wrapper.h"
#include "ostra/system_wrappers/trace.h"
#include "tests/Support/TemporaryHome.h"

namespace ostra {
namespace {

// A path of exactly `length` characters inside `folder`, its folders made.
std::string PathOfLength(const std::string& folder, size_t length) {
  std::string path = folder;
  // Each pass adds 151 characters, and the loop stops once at most 200 remain, so the final name
  // has at most 199 and no single component gets too long for common file systems. With a 30
  // character folder and length 1023, the path grows to 936, the slash makes 937 and 86 'f' fill
  // the rest.
  while (path.size() + 200 < length) {
    path += "/" + std::string(150, 'd');
    // Makes one level at a time, so it must run in every pass. A directory that already exists is
    // no error, which lets a test ask for two lengths inside the same folder.
    std::filesystem::create_directory(path);
  }
  path += "/";
  // The subtraction is unsigned: `length` must not be below the folder's own length plus the
  // slash, or it wraps to a huge count.
  path += std::string(length - path.size(), 'f');
  return path;
}

TEST(FileWrapperTest, NameOf1023CharactersIsAcceptedAnd1024Refused) {
  rellix::test::TemporaryFolder folder("ostra-file");
  std::unique_ptr<FileWrapper> file(FileWrapper::Create());
  const std::string accepted = PathOfLength(folder.path(), 1023);
  EXPECT_EQ(0, file->OpenFile(accepted.c_str(), false));
  EXPECT_TRUE(file->Open());
  char name[2048];
  ASSERT_EQ(0, file->FileName(name, sizeof(name)));
  EXPECT_EQ(accepted, name);
  // A small buffer gets the name cut and terminated.
  char small[8];
  ASSERT_EQ(0, file->FileName(small, sizeof(small)));
  // Eight bytes hold seven characters and the terminator. The call still returns 0, so a caller
  // can't tell from the result that the name was cut.
  EXPECT_EQ(accepted.substr(0, 7), small);

  const std::string refused = PathOfLength(folder.path(), 1024);
  EXPECT_EQ(-1, file->OpenFile(refused.c_str(), false));
  // The refused open leaves the earlier file open.
  EXPECT_TRUE(file->Open());
  // This open fails for another reason, a folder that does not exist, and is held to the same rule
  // as the overlong name.
  EXPECT_EQ(-1, file->OpenFile((folder.path() + "/missing/x").c_str(), true));
  EXPECT_TRUE(file->Open());
}

TEST(FileWrapperTest, ShortReadClosesUnlessLooping) {
  rellix::test::TemporaryFolder folder("ostra-file");
  const std::string path = folder.path() + "/data.bin";
  // The temporary stream closes at the end of this statement, so all ten bytes are in the file
  // before the wrapper opens it.
  std::ofstream(path) << "0123456789";
  char buffer[32];
  for (bool loop : {false, true}) {
    std::unique_ptr<FileWrapper> file(FileWrapper::Create());
    ASSERT_EQ(0, file->OpenFile(path.c_str(), true, loop));
    EXPECT_EQ(4, file->Read(buffer, 4));
    EXPECT_TRUE(file->Open());
    // Four of the ten bytes are gone, so a request for 20 returns the remaining 6. That short read
    // is what closes a file opened without looping.
    EXPECT_EQ(6, file->Read(buffer, 20));
    EXPECT_EQ(loop, file->Open()) << "loop " << loop;
    // A negative length is refused in both modes, whether the file is still open or not.
    EXPECT_EQ(-1, file->Read(buffer, -1));
    if (loop) {
      EXPECT_EQ(0, file->Rewind());
      // All ten bytes come back, so the rewind really went to the start and the earlier short read
      // left no lasting end-of-file state.
      EXPECT_EQ(10, file->Read(buffer, 10));
    } else {
      // Once the short read has closed the file there is nothing to rewind, and its name is no
      // longer available either.
      EXPECT_EQ(-1, file->Rewind());
      EXPECT_EQ(-1, file->FileName(buffer, sizeof(buffer)));
    }
    // A read-only object never writes.
    EXPECT_FALSE(file->Write("x", 1));
  }
}

TEST(FileWrapperTest, WriteOverTheCapFlushesAndKeepsTheFileOpen) {
  rellix::test::TemporaryFolder folder("ostra-file");
  const std::string path = folder.path() + "/capped.bin";
  std::unique_ptr<FileWrapper> file(FileWrapper::Create());
  ASSERT_EQ(0, file->OpenFile(path.c_str(), false));
  ASSERT_EQ(0, file->SetMaxFileSize(100));
  const std::string sixty(60, 'a'), forty(40, 'b');
  EXPECT_TRUE(file->Write(sixty.data(), 60));
  // The cap is inclusive: 60 + 40 = 100 still fits, and the next single byte would make 101.
  EXPECT_TRUE(file->Write(forty.data(), 40));  // exactly 100
  EXPECT_FALSE(file->Write("c", 1));            // 101
  EXPECT_TRUE(file->Open());
  // The size is taken from the disk while the file is open. Nothing before this asked for a flush,
  // so the full 100 bytes depend on the refused write having flushed them.
  EXPECT_EQ(100u, std::filesystem::file_size(path));
  EXPECT_FALSE(file->Write(nullptr, 1));
  EXPECT_FALSE(file->Write("c", -1));
  // Rewinding a writable file starts the count again.
  EXPECT_EQ(0, file->Rewind());
  // The same one-byte write failed before the rewind. It fits now because the count starts from 0
  // and not from 100.
  EXPECT_TRUE(file->Write("c", 1));
  EXPECT_EQ(-1, file->WriteText(nullptr));
  // The result is the number of characters written: "12-ab" has 5.
  EXPECT_EQ(5, file->WriteText("%d-%s", 12, "ab"));
  EXPECT_EQ(0, file->CloseFile());
  EXPECT_FALSE(file->Open());
  EXPECT_EQ(-1, file->Flush());
  EXPECT_FALSE(file->Write("c", 1));
}

TEST(ListWrapperTest, KeepsOrderAndErasesAnywhere) {
  ListWrapper list;
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(-1, list.PopFront());
  EXPECT_EQ(-1, list.Erase(nullptr));
  int a = 1, b = 2;
  list.PushBack(&a);
  // The list holds pointers and unsigned numbers side by side. The caller has to remember which
  // getter fits which item.
  list.PushBack(7u);
  list.PushFront(&b);
  ASSERT_EQ(3u, list.GetSize());
  ListItem* first = list.First();
  // PushFront came last but goes ahead of the others, so the order is &b, &a, 7.
  EXPECT_EQ(&b, first->GetItem());
  ListItem* middle = list.Next(first);
  EXPECT_EQ(&a, middle->GetItem());
  EXPECT_EQ(7u, list.Next(middle)->GetUnsignedItem());
  EXPECT_EQ(nullptr, list.Next(list.Next(middle)));
  EXPECT_EQ(nullptr, list.Next(nullptr));
  // With the middle item gone the first must link straight to the 7, which the next line checks.
  EXPECT_EQ(0, list.Erase(middle));
  EXPECT_EQ(7u, list.Next(list.First())->GetUnsignedItem());
  // The pointers pushed refer to local variables, so removing an item must leave the object it
  // points to alone.
  EXPECT_EQ(0, list.PopFront());
  EXPECT_EQ(0, list.PopFront());
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(0u, list.GetSize());
}

TEST(MapWrapperTest, AscendingByIdAndReplacesAnExistingId) {
  MapWrapper map;
  int x = 0, y = 0, z = 0;
  map.Insert(5, &x);
  map.Insert(-3, &y);
  map.Insert(9, &z);
  map.Insert(5, &z);
  // Four inserts but three entries: the second insert under 5 replaced &x by &z and did not add a
  // duplicate.
  ASSERT_EQ(3, map.Size());
  EXPECT_EQ(-3, map.First()->GetId());
  EXPECT_EQ(5, map.Next(map.First())->GetId());
  EXPECT_EQ(&z, map.Find(5)->GetItem());
  EXPECT_EQ(nullptr, map.Next(map.Find(9)));
  EXPECT_EQ(nullptr, map.Find(4));
  EXPECT_EQ(-1, map.Erase(4));
  // The cast names the overload that takes an item, as opposed to the one that takes an id.
  EXPECT_EQ(-1, map.Erase(static_cast<MapItem*>(nullptr)));
  EXPECT_EQ(0, map.Erase(map.Find(5)));
  EXPECT_EQ(9, map.Next(map.First())->GetId());
  EXPECT_EQ(2, map.Size());
}

class CollectingCallback : public TraceCallback {
 public:
  void Print(TraceLevel level, const char* message, int length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The length passed in counts the terminator, so the text is one character shorter.
    lines_.emplace_back(level, std::string(message, static_cast<size_t>(length - 1)));
    cv_.notify_all();
  }
  std::pair<TraceLevel, std::string> WaitFor(const std::string& part) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::pair<TraceLevel, std::string> found{kTraceNone, ""};
    // The predicate is tested before the first wait as well, so a line that came earlier is found
    // at once. After ten seconds without a match `found` keeps kTraceNone and an empty text, and
    // the caller's level check fails instead of hanging.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (auto& line : lines_) {
        if (line.second.find(part) != std::string::npos) {
          found = line;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<TraceLevel, std::string>> lines_;
};

TEST(LogMessageTest, NamesOnlyTheFileAfterTheLastSeparatorAndMapsSeverity) {
  Trace::CreateTrace();
  uint32_t savedFilter = 0;
  // Reads the current filter into `savedFilter`. The filter is shared by the whole process, so it
  // has to be put back at the end.
  Trace::LevelFilter(savedFilter);
  Trace::SetLevelFilter(kTraceAll);
  CollectingCallback callback;
  ASSERT_EQ(0, Trace::SetTraceCallback(&callback));
  { LogMessage(R"(src/a\b/c/log_file.cc)", 42, 3).stream() << "disk %s full"; }
  { LogMessage("x.cc", 1, 4).stream() << "severe"; }
  // The "%s" comes out unchanged, so streamed text must not be used as a format string on its way
  // to the trace. The path mixes both kinds of separator, and only what follows the last one is
  // kept.
  auto warning = callback.WaitFor("(log_file.cc:42): disk %s full");
  EXPECT_EQ(kTraceWarning, warning.first);
  EXPECT_EQ(kTraceError, callback.WaitFor("(x.cc:1): severe").first);
  // The callback is a local object, so it is unregistered before the function ends and while the
  // trace still exists.
  Trace::SetTraceCallback(nullptr);
  Trace::SetLevelFilter(savedFilter);
  Trace::ReturnTrace();
}

}  // namespace
}  // namespace ostra
