// Parse and serialize of a representative message, a conversation state with
// 20 events of chat content (text and link segments, a photo attachment now
// and then), through our runtime and through libprotobuf's generated C++ for
// the same schema. Prints both speed ratios (ours / libprotobuf) at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "CPBClient.pb.h"
#include "EMVexoPhotoItem.pb.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"
#include "benchmarks/support/MedianReporter.h"

namespace {

// The wire form, built with libprotobuf so that neither side writes its own input.
std::string BuildConversationState() {
  rellix::CPBClientConversationState state;
  state.mutable_conversationid()->set_id_p("UgzQ1TFQkcOUq2ZEq0h4AaABAQ");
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
  for (int i = 0; i < 20; ++i) {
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
  return state.SerializeAsString();
}

const std::string& Wire() {
  static const std::string wire = BuildConversationState();
  return wire;
}

void BM_Parse_Rellix(benchmark::State& st) {
  std::vector<uint8_t> bytes(Wire().begin(), Wire().end());
  const PBExtensionRegistry* registry = RellixProtocolBuffers::registry();
  for (auto _ : st) {
    auto m = CPBClientConversationState::parseFromData_extensionRegistry(bytes, registry);
    benchmark::DoNotOptimize(m.get());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_Parse_Libprotobuf(benchmark::State& st) {
  const std::string& bytes = Wire();
  for (auto _ : st) {
    rellix::CPBClientConversationState m;
    benchmark::DoNotOptimize(m.ParseFromString(bytes));
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_Serialize_Rellix(benchmark::State& st) {
  std::vector<uint8_t> bytes(Wire().begin(), Wire().end());
  auto m = CPBClientConversationState::parseFromData_extensionRegistry(bytes, RellixProtocolBuffers::registry());
  if (m->data() != bytes) st.SkipWithError("our bytes differ from libprotobuf's");
  for (auto _ : st) {
    std::vector<uint8_t> out = m->data();
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_Serialize_Libprotobuf(benchmark::State& st) {
  rellix::CPBClientConversationState m;
  m.ParseFromString(Wire());
  for (auto _ : st) {
    std::string out;
    m.SerializeToString(&out);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(Wire().size()));
}

BENCHMARK(BM_Parse_Rellix);
BENCHMARK(BM_Parse_Libprotobuf);
BENCHMARK(BM_Serialize_Rellix);
BENCHMARK(BM_Serialize_Libprotobuf);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Speed ratios: libprotobuf's time over ours.
  std::printf("message: %zu bytes\n", Wire().size());
  std::printf("parse speed ratio (rellix / libprotobuf): %.2f\n",
              reporter.timeRatio("BM_Parse_Libprotobuf", "BM_Parse_Rellix"));
  std::printf("serialize speed ratio (rellix / libprotobuf): %.2f\n",
              reporter.timeRatio("BM_Serialize_Libprotobuf", "BM_Serialize_Rellix"));
  benchmark::Shutdown();
  return 0;
}
