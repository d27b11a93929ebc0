// Chat sync costs, medians of repeated runs:
//  - BM_DrainPendingEvents: 1,000 pending chat messages in 10 conversations
//    sent by the send queue to the stand-in chat API over TLS. The stand-in
//    is one Python process and its time is inside the wall time, so the run
//    also reports the stand-in's share: the sum and the median of its
//    handlers' times (from its request log) and its process's CPU time,
//    beside this process's CPU time over the drain;
//  - BM_ForwardAnswer*: one forward-sync answer of about 512 KiB (some 540
//    conversations with eight new events each) applied to a store of 10,000
//    conversations, split into where the time goes: parsing the bytes, turning
//    the states into store pages, and the store's import.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMDiagnosticsSettings.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventRetry.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventSendQueue.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClient.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"
#include "ProtocolBuffers/Schema/Segment.rpb.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "benchmarks/support/MedianReporter.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Toolbox/StandinServers.h"

namespace {

// Stands in for the app when KRMUserAccount::initNewWithOAuth2Authentication_root builds an
// account. Its answers are constants except the data folder, which each run points into its own
// temporary home.
class BenchRoot : public KRMUserAccountRoot {
 public:
  explicit BenchRoot(std::string folder) : folder_(std::move(folder)) {}
  std::string appBundleId() const override { return "com.example.rellix"; }
  std::string locale() const override { return "en_US"; }
  std::string majorVersion() const override { return "2.1"; }
  int64_t clientVersion() const override { return 1; }
  std::string resourcePrefix() const override { return "rellix"; }
  std::string userAgent() const override { return "com.example.rellix_iOS/2.1.1 (gzip)"; }
  std::string dataStoreDirectory() const override { return folder_; }
  std::string clientId() const override { return "client-id"; }
  std::string clientSecret() const override { return "client-secret"; }
  // Does nothing: the run signs in once with fresh tokens and has no sign-in page to go back to.
  void invalidateAuthenticationForUserAccount(const std::shared_ptr<KRMUserAccount>&) override {}

 private:
  std::string folder_;
};

// CPU time of this whole process (every thread), in milliseconds.
double processCpuMillis() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Joins the two parts of a timeval: 2 s and 500,000 us give 2,000 + 500 = 2,500 ms.
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double standinCpuMillis(StandinServers& servers) {
  return servers.control("/timing").find("processCpuUs")->int64Value() / 1e3;
}

// The handler times of the chat sends the stand-in logged (microseconds).
std::vector<int64_t> standinSendTimes(StandinServers& servers) {
  // Stays empty when the log has no list, and entries without a handler time are left out, so
  // callers must cope with an empty result.
  std::vector<int64_t> out;
  auto logged = servers.control("/requests?service=chat&method=conversations/sendchatmessage");
  if (auto list = logged.find("requests"); list && list->arrayIf()) {
    for (const auto& entry : *list->arrayIf()) {
      if (const auto* us = entry.find("handlerUs")) out.push_back(us->int64Value());
    }
  }
  return out;
}

// Runs the body on the sync queue, where this program does its database and store work. Callers
// capture locals by reference and read the results on the next line, so this must not return
// before the body has finished.
template <class F>
void onSync(F&& body) {
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { body(); });
}

// A database file and the conversations store over it, opened and shut down on the sync queue.
// Construction finishes only when the store is ready for use.
struct Store {
  explicit Store(const std::string& path) {
    onSync([&] {
      database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(path), 3);
      // The order matters: the database is loaded before the store is built over it, and the store
      // is initialized last.
      database->load();
      store = KRMConversationsStore::initWithSqliteDatabase(database);
      store->initializeDataStoreFromVersion(0);
    });
  }
  ~Store() {
    onSync([&] {
      // The reverse of opening: the store is shut down and released while its database is still
      // open, and only then is the database closed.
      store->shutdownStore();
      store.reset();
      database->shutdownSqlDB();
      database.reset();
    });
  }
  std::shared_ptr<KRMSqliteDatabase> database;
  std::shared_ptr<KRMConversationsStore> store;
};

// Sets up a signed-in account, a client, a store with ten conversations and a send queue, then
// times only the stretch from the sync call until nothing is pending or in flight. Filling the
// backlog and reading the counters happen with the timer paused.
void BM_DrainPendingEvents(benchmark::State& state) {
  // Declared first so that it is destroyed last: the database file lives in this folder and must
  // be closed before the folder goes.
  rellix::test::TemporaryHome home{"bench-chatsync"};
  plat::UserDefaults::resetStandardUserDefaults();
  StandinServers servers;
  servers.addAccount("ann@example.com");
  servers.addAccount("bob@example.com");
  auto tokens = servers.signIn("ann@example.com");
  auto auth = KTMOAuth2Authentication::init();
  auth->setUserEmail("ann@example.com");
  auth->setRefreshToken(tokens.find("refresh_token")->stringValue());
  auth->setAccessToken(tokens.find("access_token")->stringValue());
  auth->setExpiresIn(3600);
  auth->setTokenURL(plat::URL::URLWithString(servers.oauth("tokenUrl")));
  auto root = std::make_shared<BenchRoot>(home.path());
  auto account = KRMUserAccount::initNewWithOAuth2Authentication_root(auth, root);
  KRMDorvanChatSetHosts({servers.hostPort("frontend"), servers.hostPort("frontend")});
  KRMLoadDorvanChatServerType(2);
  auto client = KRMDorvanChatClient::initWithNetworkApiDelegate(account);
  // Declared before the context and the queue, so both are destroyed before the store is shut
  // down.
  Store db(home.path() + "/chat.sqlite");
  std::vector<KRMConversationRowId> rows;
  for (int i = 0; i < 10; ++i) {
    auto conv = servers.control("/conversations", "POST",
                                R"({"creator":"ann@example.com","participants":["bob@example.com"],"type":2,"status":"active"})");
    KRMServerConversationValues values;
    values.conversationId = KRMConversationId(conv.find("id")->stringValue());
    values.conversationType = 2;
    values.state = 101;
    values.sortId = 1000 + i;
    values.participantPersonIds = {"self", "other"};
    onSync([&] {
      KRMConversationRowId row;
      bool isNew = false;
      db.store->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(values, &row, &isNew);
      rows.push_back(row);
    });
  }
  KRMEventSyncContext context;
  context.dorvanChatClient = client;
  context.conversationsStore = db.store;
  auto queue = KRMLocalEventSendQueue::initWithContext(context);
  queue->setOnline(true);
  for (auto _ : state) {
    state.PauseTiming();
    // The whole backlog goes in within one block on the sync queue, before the sync is started.
    onSync([&] {
      for (int i = 0; i < 1000; ++i) {
        auto event = KRPBLocalEvent::message();
        auto message = KRPBLocalChatMessage::message();
        auto segment = Segment::message();
        segment->setText("message " + std::to_string(i) + " of the backlog, of a usual length for a chat line");
        message->segmentArray()->addObject(segment);
        event->setChatMessage(message);
        const int64_t ts = KRMLocalEventClockNow();
        KRMEventRowId row;
        // Events go round the conversations: with ten rows, events 0, 10, 20 and so on go to the
        // first, which makes 100 for each. The sort id is the timestamp with the pending bit set.
        db.store->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
            event->data(), rows[i % rows.size()], 101, 1, ts, ts | KRMEventSortIdPendingBit, &row);
        // Due at once, as a backlog from an earlier run is.
        db.store->updateLocalConversationEventSyncStateForEventRowId_timestamp_sortId_eventState_eventType_lastRetryLocalTimestamp_eventRetryCount(
            row, ts, ts | KRMEventSortIdPendingBit, 101, 1, 0, 0);
      }
    });
    // Empties the request log so that the handler times read after the drain belong to this drain
    // alone.
    servers.control("/requests", "DELETE");
    const double standinCpuBefore = standinCpuMillis(servers);
    const double cpuBefore = processCpuMillis();
    state.ResumeTiming();
    onSync([&] { queue->performLocalEventsSync(); });
    // The main queue has to be pumped while waiting, as this thread would otherwise block it. The
    // limit is ten minutes, counted in nanoseconds.
    plat::pumpMainQueueUntil([&] {
      bool empty = false;
      onSync([&] {
        std::vector<KRMLocalEventRecord> pending;
        // An empty table is not enough: operations still in flight must end too. A query that
        // fails counts as not empty, so the wait goes on.
        empty = db.store->queryLocalEvents(&pending) == 0 && pending.empty() && queue->operationsInFlight() == 0;
      });
      return empty;
    }, 600LL * 1000000000LL);
    state.PauseTiming();
    // This process's CPU time is taken first, before the control requests below add their own cost
    // to it.
    const double cpu = processCpuMillis() - cpuBefore;
    const double standinCpu = standinCpuMillis(servers) - standinCpuBefore;
    auto handlers = standinSendTimes(servers);
    int64_t handlersSum = 0;
    for (int64_t us : handlers) handlersSum += us;
    std::sort(handlers.begin(), handlers.end());
    state.counters["client_cpu_ms"] = cpu;
    state.counters["standin_cpu_ms"] = standinCpu;
    state.counters["standin_handlers_ms"] = handlersSum / 1e3;
    // The element at half the count of the sorted times: of 1,000 it is index 500, the upper of
    // the two middle ones. No times at all gives 0.
    state.counters["standin_handler_median_us"] = handlers.empty() ? 0.0 : handlers[handlers.size() / 2];
    // With 1,000 events in the backlog, a higher count means that some messages were sent more
    // than once.
    state.counters["standin_requests"] = static_cast<double>(handlers.size());
    state.ResumeTiming();
  }
  // A rate counter is divided by the elapsed time: 1,000 events drained in 2 s show as 500.
  state.counters["events/s"] = benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
  queue->setOnline(false);
  // An empty block that waits its turn on the sync queue, so that work queued there earlier runs
  // before the client is released.
  onSync([] {});
  client.reset();
}
BENCHMARK(BM_DrainPendingEvents)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// An answer of 200 conversations of the store, each with new events.
struct ForwardFixture {
  // Fills the store, then builds the answer as messages and keeps only its serialized bytes, from
  // which each benchmark parses its own copy.
  ForwardFixture() : db(home.path() + "/chat.sqlite") {
    std::vector<KRMConversationPage> pages;
    for (int i = 0; i < 10000; ++i) {
      KRMConversationPage page;
      page.conversation.conversationId = KRMConversationId("Ugw" + std::to_string(i));
      page.conversation.conversationType = 2;
      page.conversation.state = 101;
      page.conversation.sortId = 1'000'000 + i;
      page.conversation.participantPersonIds = {"self", "p" + std::to_string(i)};
      pages.push_back(std::move(page));
      // Imports in batches of 500, so 10,000 conversations take 20 imports with none left over. A
      // total that is not a multiple of 500 would need one more import after the loop.
      if (pages.size() == 500) {
        onSync([&] { db.store->importConversationPages(pages); });
        pages.clear();
      }
    }
    auto response = CPBClientSyncAllNewEventsResponse::message();
    response->setSyncTimestamp(2'000'000'000);
    // Event times start far above the stored sort ids (about 1,000,000 to 1,010,000) and stay
    // below the sync timestamp set above.
    int64_t ts = 1'900'000'000;
    // The size decides when to stop, so the number of states follows from how large each one is.
    // The answer ends at or just past 524,288 bytes, by less than one state.
    for (int c = 0; response->serializedSize() < 524288; c = (c + 1) % 10000) {
      auto s = CPBClientConversationState::message();
      auto id = CPBClientConversationId::message();
      // Steps through the stored ids by 37, which shares no factor with 10,000, so no id repeats
      // within 10,000 states. State 1 gets Ugw37 and state 271 wraps round to Ugw27 (10,027 less
      // 10,000).
      id->setId_p("Ugw" + std::to_string(c * 37 % 10000));
      s->setConversationId(id);
      auto conversation = CPBClientConversation::message();
      conversation->setId_p(id);
      conversation->setType(CPBClientConversationTypeGroup);
      for (const char* p : {"self", "other"}) {
        auto participant = CPBClientParticipantId::message();
        participant->setChatId(p);
        participant->setTerrelId(p);
        conversation->currentParticipantArray()->addObject(participant);
      }
      s->setConversation(conversation);
      for (int e = 0; e < 8; ++e) {
        auto event = CPBClientEvent::message();
        event->setConversationId(id);
        // The id takes the counter before it is raised and the timestamp takes it after: the first
        // event is ev1900000000 at 1,900,000,001. Both stay unique across the whole answer.
        event->setEventId("ev" + std::to_string(ts));
        event->setTimestamp(++ts);
        auto sender = CPBClientParticipantId::message();
        sender->setChatId("other");
        event->setSenderId(sender);
        auto chat = CPBClientChatMessage::message();
        auto content = CPBClientMessageContent::message();
        auto segment = Segment::message();
        segment->setText("a new line of chat, as long as most lines are, number " + std::to_string(ts));
        content->segmentArray()->addObject(segment);
        chat->setMessageContent(content);
        event->setChatMessage(chat);
        s->eventArray()->addObject(event);
      }
      response->conversationStateArray()->addObject(s);
    }
    bytes = response->data();
  }
  // Must stay above the store: members are built in this order, and the store's path comes from
  // this folder. Destruction runs the other way, closing the database first.
  rellix::test::TemporaryHome home{"bench-forward"};
  Store db;
  std::vector<uint8_t> bytes;
};

// Built on the first call and then shared by the three forward benchmarks and their repetitions,
// so the large store is filled once. Each calls it before its timed loop, which keeps that cost
// out of the results.
ForwardFixture& forward() {
  static ForwardFixture f;
  return f;
}

std::vector<KRMConversationPage> pagesOf(const std::shared_ptr<CPBClientSyncAllNewEventsResponse>& response) {
  std::vector<KRMConversationPage> pages;
  auto states = response->conversationStateArray();
  for (uint32_t i = 0; i < states->count(); ++i) {
    // The second argument matches the chat id the fixture gives the account's own participant, so
    // the two must change together.
    pages.push_back(KRMConversationPageFromConversationState(states->objectAtIndexAs<CPBClientConversationState>(i), "self"));
  }
  return pages;
}

void BM_ForwardAnswerParse(benchmark::State& state) {
  auto& f = forward();
  for (auto _ : state) {
    // The response is freed at the end of each iteration, so the time covers both building and
    // releasing the message tree.
    auto response = CPBClientSyncAllNewEventsResponse::parseFromData_extensionRegistry(f.bytes, RellixProtocolBuffers::registry());
    benchmark::DoNotOptimize(response);
  }
  state.counters["bytes"] = static_cast<double>(f.bytes.size());
}
BENCHMARK(BM_ForwardAnswerParse)->Unit(benchmark::kMillisecond);

void BM_ForwardAnswerToPages(benchmark::State& state) {
  auto& f = forward();
  auto response = CPBClientSyncAllNewEventsResponse::parseFromData_extensionRegistry(f.bytes, RellixProtocolBuffers::registry());
  // Parsing is done once above, so this times the conversion alone, along with freeing the pages
  // it returns.
  for (auto _ : state) benchmark::DoNotOptimize(pagesOf(response));
  state.counters["states"] = response->conversationStateArray()->count();
}
BENCHMARK(BM_ForwardAnswerToPages)->Unit(benchmark::kMillisecond);

void BM_ForwardAnswerImport(benchmark::State& state) {
  auto& f = forward();
  auto response = CPBClientSyncAllNewEventsResponse::parseFromData_extensionRegistry(f.bytes, RellixProtocolBuffers::registry());
  auto pages = pagesOf(response);
  for (auto _ : state) {
    // Starts as a failure, so only a result written by the import itself can count as success.
    int32_t rc = -1;
    onSync([&] { rc = f.db.store->importConversationPages(pages); });
    if (rc != 0) state.SkipWithError("the import failed");
  }
}
// The import is handed to the sync queue, so wall time is reported instead of this thread's CPU
// time.
BENCHMARK(BM_ForwardAnswerImport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Comes before any benchmark runs, since they open databases; if it fails, nothing is measured
  // and the exit code is 1.
  if (!KRMSqliteInitialize()) return 1;
  bench::Initialize(&argc, argv, 3);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
