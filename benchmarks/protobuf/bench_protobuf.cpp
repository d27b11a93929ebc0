// Parse, serialize and size of real schema messages through our runtime and
// through libprotobuf's generated C++ for the same .proto files, on the same
// bytes (built with libprotobuf, so neither side writes its own input): a
// conversation state with 20 events of chat content (text and link
// segments, a photo attachment now and then), a sync answer with 50
// conversations, a push batch and a request header. Run pinned to one core
// (tools/run-benchmarks.sh uses taskset; the program pins itself to the
// first core it may use otherwise). Prints every speed ratio (libprotobuf's
// time over ours: above 1 is faster than libprotobuf) with its range, each
// side timed beside the other (RunPaired). libprotobuf's messages live on an
// arena whose first block is allocated once up front and reused, the
// like-for-like peer to our pooled allocations.
#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CPBClient.pb.h"
#include "EMVexoPhotoItem.pb.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"
#include "benchmarks/support/MedianReporter.h"

namespace {

// The wire form, built with libprotobuf so that neither side writes its own input.
void FillConversationState(rellix::CPBClientConversationState& state, int events, int variant) {
  state.mutable_conversationid()->set_id_p("UgzQ1TFQkcOUq2ZEq0h4AaABAQ" + std::to_string(variant));
  auto* conversation = state.mutable_conversation();
  conversation->mutable_id_p()->set_id_p("UgzQ1TFQkcOUq2ZEq0h4AaABAQ");
  conversation->set_type(rellix::CPBClientConversationType_Group);
  conversation->set_name("Weekend climbing trip");
  auto* self = conversation->mutable_selfconversationstate();
  self->set_clientgeneratedid(1387465301234567ull);
  self->set_unreadeventcount(3);
  self->set_sorttimestamp(1387465309876543ull);
  self->set_activetimestamp(1387465309876543ull);
  self->mutable_selfreadstate()->set_latestreadtimestamp(1387465300000000ull);
  for (int p = 0; p < 5; ++p) {
    std::string id = "10947183920384756" + std::to_string(1000 + p);
    auto* participant = conversation->add_currentparticipantarray();
    participant->set_terrelid(id);
    participant->set_chatid(id);
    auto* data = conversation->add_participantdataarray();
    data->mutable_id_p()->set_terrelid(id);
    data->set_fallbackname("Participant Number " + std::to_string(p));
    auto* read = conversation->add_readstatearray();
    read->mutable_participantid()->set_terrelid(id);
    read->set_latestreadtimestamp(1387465300000000ull + p * 1000);
  }
  static const char* const texts[] = {
      "Are we still on for Saturday?",
      "Yes! I'll bring the rope and the quickdraws, can someone else take care of food for the day?",
      "Sure, I can do sandwiches.",
      "Weather looks fine, 18 degrees and sunny all day according to the forecast",
  };
  for (int i = 0; i < events; ++i) {
    auto* event = state.add_eventarray();
    event->mutable_conversationid()->set_id_p("UgzQ1TFQkcOUq2ZEq0h4AaABAQ");
    event->mutable_senderid()->set_terrelid("10947183920384756" + std::to_string(1000 + i % 5));
    event->mutable_senderid()->set_chatid("10947183920384756" + std::to_string(1000 + i % 5));
    event->set_timestamp(1387465300000000ull + i * 7919);
    event->set_eventid("7-H0Z7Gr8bo7-H0Z7Gr8bo" + std::to_string(i));
    event->set_advancessorttimestamp(true);
    event->set_eventotr(rellix::CPBClientOffTheRecordStatus_OnTheRecord);
    auto* content = event->mutable_chatmessage()->mutable_messagecontent();
    auto* text = content->add_segmentarray();
    text->set_type(rellix::SegmentType_SegmentTypeEnum_Text);
    text->set_text(texts[i % 4]);
    if (i % 3 == 0) {
      text->mutable_formatting()->set_bold(true);
      auto* link = content->add_segmentarray();
      link->set_type(rellix::SegmentType_SegmentTypeEnum_Link);
      link->set_text("example.com/topo");
      link->mutable_linkdata()->set_linktarget("https://www.example.com/topo?route=" + std::to_string(i));
    }
    if (i % 7 == 3) {
      auto* item = content->add_attachmentarray()->mutable_embeditem();
      item->add_typearray(rellix::EMItemType_VexoPhoto);
      item->set_id_p("photo-" + std::to_string(i));
      auto* photo = item->MutableExtension(rellix::EMVexoPhoto::vexoPhoto);
      photo->set_url("https://photos.example.com/u/0/photo/5981234567" + std::to_string(i));
      photo->set_photoid("5981234567" + std::to_string(i));
      photo->set_albumid("5981230000");
      photo->mutable_thumbnail()->set_url("https://lh3.example.com/thumb/" + std::to_string(i));
      photo->mutable_thumbnail()->set_width("640");
      photo->mutable_thumbnail()->set_height("480");
    }
  }
  state.mutable_eventcontinuationtoken()->set_eventid("7-H0Z7Gr8bo7-H0Z7Gr8bo0");
  state.mutable_eventcontinuationtoken()->set_storagecontinuationtoken(std::string(24, '\x5a'));
  state.mutable_eventcontinuationtoken()->set_eventtimestamp(1387465300000000ull);
}

std::string ConversationStateWire() {
  rellix::CPBClientConversationState state;
  FillConversationState(state, 20, 0);
  return state.SerializeAsString();
}

std::string SyncAnswerWire() {
  rellix::CPBClientSyncRecentConversationsResponse answer;
  answer.mutable_responseheader()->set_status(rellix::CPBClientResponseStatus_Ok);
  answer.set_synctimestamp(1387465309876543ull);
  for (int c = 0; c < 50; ++c) FillConversationState(*answer.add_conversationstatearray(), 2 + c % 4, c);
  answer.set_continuationendtimestamp(1387465000000000ull);
  return answer.SerializeAsString();
}

std::string PushBatchWire() {
  rellix::CPBClientBatchUpdate batch;
  rellix::CPBClientConversationState scratch;
  FillConversationState(scratch, 6, 7);
  for (int i = 0; i < 8; ++i) {
    auto* update = batch.add_stateupdatearray();
    update->mutable_stateupdateheader()->set_currentservertime(1387465309876543ull + i);
    update->mutable_stateupdateheader()->set_requesttraceid(0x5eed0000ull + i);
    switch (i % 3) {
      case 0:
        *update->mutable_eventnotification()->mutable_event() = scratch.eventarray(i % scratch.eventarray_size());
        *update->mutable_clientconversation() = scratch.conversation();
        break;
      case 1: {
        auto* typing = update->mutable_typingnotification();
        typing->mutable_conversationid()->set_id_p("UgzQ1TFQkcOUq2ZEq0h4AaABAQ");
        typing->mutable_senderid()->set_terrelid("109471839203847561001");
        typing->mutable_senderid()->set_chatid("109471839203847561001");
        typing->set_timestamp(1387465309876543ull);
        typing->set_type(rellix::CPBClientTypingType_Start);
        break;
      }
      default: {
        auto* mark = update->mutable_watermarknotification();
        mark->mutable_participantid()->set_terrelid("109471839203847561002");
        mark->mutable_conversationid()->set_id_p("UgzQ1TFQkcOUq2ZEq0h4AaABAQ");
        mark->set_latestreadtimestamp(1387465300000000ull);
      }
    }
  }
  return batch.SerializeAsString();
}

std::string RequestHeaderWire() {
  rellix::CPBClientRequestHeader header;
  auto* version = header.mutable_clientversion();
  version->set_clientid(rellix::CPBClientClientVersion_ClientId_Ios);
  version->set_buildtype(rellix::CPBClientClientVersion_ClientBuildType_Production);
  version->set_majorversion("2.1.0");
  version->set_version(2010001);
  version->set_deviceosversion("12.1");
  version->set_devicehardware("Phone10,4");
  header.set_languagecode("en");
  header.set_includeupdatedconversation(true);
  header.set_retryattempt(0);
  return header.SerializeAsString();
}

// One row of the table: the bytes and both sides' parse, write and size.
struct Row {
  std::string name;
  std::string wire;
  std::function<std::shared_ptr<PBGeneratedMessage>(const std::vector<uint8_t>&)> parseOurs;
  const google::protobuf::Message* theirsPrototype;
};

// libprotobuf's side of a row: an arena over a block allocated once (large
// enough that a parse never leaves it) and the message on it. Reset()
// frees the message and starts the arena over, keeping the block.
class TheirArena {
 public:
  explicit TheirArena(const Row& row)
      : row_(row), block_(std::max<size_t>(64 * 1024, 16 * row.wire.size())), arena_(Options(block_)) {}
  google::protobuf::Message* fresh() {
    arena_.Reset();
    return row_.theirsPrototype->New(&arena_);
  }
  google::protobuf::Message* parsed() {
    google::protobuf::Message* m = fresh();
    m->ParseFromString(row_.wire);
    return m;
  }

 private:
  static google::protobuf::ArenaOptions Options(std::vector<char>& block) {
    google::protobuf::ArenaOptions options;
    options.initial_block = block.data();
    options.initial_block_size = block.size();
    return options;
  }
  const Row& row_;
  std::vector<char> block_;
  google::protobuf::Arena arena_;
};

template <class Ours, class Theirs>
Row MakeRow(std::string name, std::string wire) {
  return {std::move(name), std::move(wire),
          [](const std::vector<uint8_t>& bytes) -> std::shared_ptr<PBGeneratedMessage> {
            return Ours::parseFromData_extensionRegistry(bytes, RellixProtocolBuffers::registry());
          },
          &Theirs::default_instance()};
}

std::vector<Row>& Rows() {
  static std::vector<Row> rows = [] {
    std::vector<Row> r;
    r.push_back(MakeRow<CPBClientConversationState, rellix::CPBClientConversationState>("ConversationState",
                                                                                          ConversationStateWire()));
    r.push_back(MakeRow<CPBClientSyncRecentConversationsResponse, rellix::CPBClientSyncRecentConversationsResponse>(
        "SyncAnswer50", SyncAnswerWire()));
    r.push_back(MakeRow<CPBClientBatchUpdate, rellix::CPBClientBatchUpdate>("PushBatch", PushBatchWire()));
    r.push_back(MakeRow<CPBClientRequestHeader, rellix::CPBClientRequestHeader>("RequestHeader", RequestHeaderWire()));
    return r;
  }();
  return rows;
}

// Both sides of one operation timed in one benchmark, in alternating
// batches of a millisecond or more (the side that goes first alternates
// too), so a change in the machine's speed, another process on the core or
// a frequency step, meets both sides alike. Separate benchmarks, even
// interleaved, put a side's repetitions seconds away from the other's, and
// on a shared machine their pair ratios spread from 0.4 to 2.5. Each
// repetition reports libprotobuf's time over ours as "ratio", and each
// side's nanoseconds per operation.
template <class Ours, class Theirs>
void RunPaired(benchmark::State& st, Ours ours, Theirs theirs) {
  using Clock = std::chrono::steady_clock;
  auto batchTime = [](auto& op, int batch) {
    const auto start = Clock::now();
    for (int k = 0; k < batch; ++k) op();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  };
  // The batch: as many of our operations as take a millisecond, found while
  // warming both sides up, and at least 16, so that the first operation of
  // a batch, which meets the caches as the other side left them, weighs
  // little even for the large messages.
  int batch = 0;
  for (const auto start = Clock::now(); Clock::now() - start < std::chrono::milliseconds(1); ++batch) ours();
  batch = std::max(batch, 16);
  batchTime(theirs, batch);
  double oursNs = 0, theirsNs = 0;
  bool oursFirst = true;
  for (auto _ : st) {
    if (oursFirst) {
      oursNs += batchTime(ours, batch);
      theirsNs += batchTime(theirs, batch);
    } else {
      theirsNs += batchTime(theirs, batch);
      oursNs += batchTime(ours, batch);
    }
    oursFirst = !oursFirst;
  }
  const double operations = static_cast<double>(st.iterations()) * batch;
  st.counters["ours_ns"] = oursNs / operations;
  st.counters["libprotobuf_ns"] = theirsNs / operations;
  st.counters["ratio"] = theirsNs / oursNs;
}

void Register(const Row& row) {
  const Row* r = &row;
  benchmark::RegisterBenchmark(("Parse/" + row.name).c_str(), [r](benchmark::State& st) {
    std::vector<uint8_t> bytes(r->wire.begin(), r->wire.end());
    TheirArena arena(*r);
    RunPaired(
        st,
        [&] {
          auto m = r->parseOurs(bytes);
          benchmark::DoNotOptimize(m.get());
        },
        [&] { benchmark::DoNotOptimize(arena.fresh()->ParseFromString(r->wire)); });
  });
  benchmark::RegisterBenchmark(("Serialize/" + row.name).c_str(), [r](benchmark::State& st) {
    std::vector<uint8_t> bytes(r->wire.begin(), r->wire.end());
    auto mine = r->parseOurs(bytes);
    if (mine->data() != bytes) st.SkipWithError("our bytes differ from libprotobuf's");
    TheirArena arena(*r);
    google::protobuf::Message* theirs = arena.parsed();
    RunPaired(
        st,
        [&] {
          std::vector<uint8_t> out = mine->data();
          benchmark::DoNotOptimize(out.data());
        },
        [&] {
          std::string out;
          theirs->SerializeToString(&out);
          benchmark::DoNotOptimize(out.data());
        });
  });
  benchmark::RegisterBenchmark(("Size/" + row.name).c_str(), [r](benchmark::State& st) {
    std::vector<uint8_t> bytes(r->wire.begin(), r->wire.end());
    auto mine = r->parseOurs(bytes);
    if (mine->serializedSize() != bytes.size()) st.SkipWithError("our size differs");
    TheirArena arena(*r);
    google::protobuf::Message* theirs = arena.parsed();
    RunPaired(
        st, [&] { benchmark::DoNotOptimize(mine->serializedSize()); },
        [&] { benchmark::DoNotOptimize(theirs->ByteSizeLong()); });
  });
}

// Keeps every repetition's counters by benchmark name, for the ratio's
// median and range.
class PairReporter : public bench::MedianReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.error_occurred) continue;
      auto& kept = counters_[run.run_name.function_name];
      for (const auto& [key, counter] : run.counters) kept[key].push_back(counter.value);
      // The load as the repetition ended, so that each ratio says what it ran under.
      if (const double load = bench::LoadNow(); load >= 0) loads_[run.run_name.function_name].push_back(load);
    }
    bench::MedianReporter::ReportRuns(runs);
  }
  bench::Ratio range(const std::string& name, const std::string& key) const {
    auto it = counters_.find(name);
    if (it == counters_.end()) return {};
    auto c = it->second.find(key);
    if (c == it->second.end()) return {};
    bench::Ratio r = bench::RatioOf(c->second);
    if (auto l = loads_.find(name); l != loads_.end() && !l->second.empty()) {
      const auto [low, high] = std::minmax_element(l->second.begin(), l->second.end());
      r.loadLow = *low;
      r.loadHigh = *high;
    }
    return r;
  }

 private:
  std::map<std::string, std::map<std::string, std::vector<double>>> counters_;
  std::map<std::string, std::vector<double>> loads_;
};

// Stays on one core for the whole run: the first of those it may use.
int PinToOneCore() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
  }
  return -1;
}

// --fixed=ROW,OP,SIDE,N: runs one operation N times and nothing else, for
// counting instructions and cache misses under cachegrind (run it with N
// and with 0 and take the difference over N). ROW is the table's index
// (0 conversation state, 1 sync answer, 2 push batch, 3 request header), OP
// parse, serialize or size, SIDE ours or libprotobuf.
int RunFixed(const std::string& spec) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t comma; (comma = spec.find(',', from)) != std::string::npos; from = comma + 1) {
    parts.push_back(spec.substr(from, comma - from));
  }
  parts.push_back(spec.substr(from));
  const std::vector<Row>& rows = Rows();
  if (parts.size() != 4 || parts[0].empty() || parts[0].find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(parts[0]) >= rows.size() || (parts[1] != "parse" && parts[1] != "serialize" && parts[1] != "size") ||
      (parts[2] != "ours" && parts[2] != "libprotobuf") || parts[3].empty() ||
      parts[3].find_first_not_of("0123456789") != std::string::npos) {
    std::fprintf(stderr, "usage: --fixed=ROW,parse|serialize|size,ours|libprotobuf,N\n");
    return 2;
  }
  const Row& row = rows[std::stoul(parts[0])];
  const bool ours = parts[2] == "ours";
  const char op = parts[1][1];  // 'a'rse, 'e'rialize, 'i'ze
  const unsigned long n = std::stoul(parts[3]);
  std::vector<uint8_t> bytes(row.wire.begin(), row.wire.end());
  auto mine = row.parseOurs(bytes);
  TheirArena arena(row), parseArena(row);
  google::protobuf::Message* theirs = arena.parsed();
  size_t sink = 0;
  for (unsigned long i = 0; i < n; ++i) {
    if (ours) {
      if (op == 'a') {
        sink += row.parseOurs(bytes) != nullptr;
      } else if (op == 'e') {
        sink += mine->data().size();
      } else {
        sink += mine->serializedSize();
      }
    } else if (op == 'a') {
      sink += parseArena.fresh()->ParseFromString(row.wire);
    } else if (op == 'e') {
      std::string out;
      theirs->SerializeToString(&out);
      sink += out.size();
    } else {
      sink += theirs->ByteSizeLong();
    }
  }
  std::printf("%zu\n", sink);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]).rfind("--fixed=", 0) == 0) return RunFixed(std::string(argv[1]).substr(8));
  const int cpu = PinToOneCore();
  for (const Row& row : Rows()) Register(row);
  bench::Initialize(&argc, argv);
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("pinned to core %d\n", cpu);
  std::printf("speed ratios (libprotobuf time / ours; above 1 is faster), median of the repetitions,\n"
              "each timing both sides in alternating batches; then the median ns per operation:\n");
  for (const Row& row : Rows()) {
    for (const char* op : {"Parse", "Serialize", "Size"}) {
      const std::string name = std::string(op) + "/" + row.name;
      std::printf("  %-9s %-17s %6zu bytes: %-58s ours %.0f ns, libprotobuf %.0f ns\n", op, row.name.c_str(),
                  row.wire.size(), bench::FormatRatio(reporter.range(name, "ratio")).c_str(),
                  reporter.range(name, "ours_ns").median, reporter.range(name, "libprotobuf_ns").median);
    }
  }
  benchmark::Shutdown();
  return 0;
}
