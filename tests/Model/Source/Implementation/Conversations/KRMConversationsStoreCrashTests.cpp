// An import killed at random points must leave a store that opens with
// every committed page and nothing of an unfinished one.
#include <gtest/gtest.h>
#include <unistd.h>

#include "ConversationsTestSupport.h"
#include "tests/Support/KilledWriter.h"

namespace conversations_test {
namespace {

// A writer process imports numbered pages into one SQLite file until it is killed, and the test
// then reopens that file and compares its contents with the last page the writer reported.
// runKilledWriterRounds ties the two halves together: it is given runImporter as the writer and
// verify as the check. Both rely on the same naming, where conversation c of page n is "pn-c", and
// on the counts below, so a change to either must reach both.
constexpr int kConversationsPerPage = 5;
constexpr int kEventsPerConversation = 20;
constexpr int kKills = 12;

// The writer: opens the store, goes on after the last page it finds, and
// imports page after page, telling the parent each page it committed.
[[noreturn]] void runImporter(const std::string& path, int ackFd) {
  auto database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(path), 3);
  if (!database->load()) _exit(2);
  // Such a small page cache can make SQLite write changed pages to disk before the commit, so a
  // kill may also land on a file that holds uncommitted data.
  if (!database->execSqlStatement("PRAGMA cache_size = 4")) _exit(2);
  auto store = KRMConversationsStore::initWithSqliteDatabase(database);
  if (!store->initializeDataStoreFromVersion(KRMDataStoreVersion)) _exit(3);
  int page = 0;
  for (;;) {
    KRMConversationsStore::ConversationRef probe;
    // Conversation 0 stands for its whole page: with p1-0 and p2-0 stored, p3-0 is not found, page
    // stays 2 and the import goes on with 3.
    if (store->conversationForConversationId_cacheOnlyLookup_outConversation(
            KRMConversationId("p" + std::to_string(page + 1) + "-0"), false, &probe) != 0) {
      _exit(4);
    }
    if (!probe) break;
    ++page;
  }
  for (;;) {
    ++page;
    std::vector<KRMConversationPage> pages;
    for (int c = 0; c < kConversationsPerPage; ++c) {
      KRMConversationPage one;
      const std::string id = "p" + std::to_string(page) + "-" + std::to_string(c);
      one.conversation = ConversationsStoreTest::serverConversation(id, page * 1000 + c);
      for (int e = 0; e < kEventsPerConversation; ++e) {
        auto event = ConversationsStoreTest::serverEvent(id + "/" + std::to_string(e), page * 1000 + e);
        event.eventData.assign(300, static_cast<uint8_t>(e));
        one.events.push_back(std::move(event));
      }
      pages.push_back(std::move(one));
    }
    if (store->importConversationPages(pages) != 0) _exit(5);
    // Sent after the commit, so a kill in between leaves one stored page unreported, hence the + 1
    // that verify allows.
    rellix::test::acknowledgeCommit(ackFd, page);
  }
}

class ConversationsStoreCrashTest : public ConversationsStoreTest {
 protected:
  // Opens the store as the next start would and checks it: whole pages only.
  int verify(int acknowledged) {
    open(KRMDataStoreVersion);
    const int64_t conversations = count("SELECT COUNT(*) FROM conversations") - 8;
    const int64_t events = count("SELECT COUNT(*) FROM events");
    EXPECT_EQ(conversations % kConversationsPerPage, 0) << "part of a page";
    const int stored = static_cast<int>(conversations / kConversationsPerPage);
    // Each conversation brings 20 imported events and 2 rows of the store's own, so a whole page
    // adds 5 conversations and 110 events.
    EXPECT_EQ(events, conversations * (kEventsPerConversation + 2)) << "events of an unfinished page, or missing";
    for (int page = 1; page <= stored; ++page) {
      KRMConversationsStore::ConversationRef conversation;
      EXPECT_EQ(store_->conversationForConversationId_cacheOnlyLookup_outConversation(
                    KRMConversationId("p" + std::to_string(page) + "-" + std::to_string(kConversationsPerPage - 1)), false,
                    &conversation),
                0);
      EXPECT_TRUE(conversation) << "page " << page << " is not whole";
    }
    EXPECT_GE(stored, acknowledged) << "a committed page was lost";
    EXPECT_LE(stored, acknowledged + 1);
    close();
    return stored;
  }
};

TEST_F(ConversationsStoreCrashTest, KilledImportKeepsEveryCommittedPageAndNothingElse) {
  close();
  rellix::test::KilledWriterRounds rounds;
  rounds.rounds = kKills;
  rounds.minDelayMicros = 4000;
  rounds.maxDelayMicros = 60000;
  const int acknowledged = rellix::test::runKilledWriterRounds(
      rounds, [&](int, int ackFd) { runImporter(path(), ackFd); },
      [&](int acknowledgedSoFar) { return verify(acknowledgedSoFar); });
  // With nothing imported, the checks in verify would pass on an empty store.
  EXPECT_GT(acknowledged, 0) << "the importer never committed a page";
  RecordProperty("pages", acknowledged);
  open(KRMDataStoreVersion);
}

}  // namespace
}  // namespace conversations_test
