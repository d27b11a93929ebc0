// XML stream parsing and printing: the stream parser with the tree builder
// (namespace resolution, size and depth bounds, element trees) against a
// peer that builds trees too, libxml2's reader expanding every stanza into
// its elements, on the same bytes fed in the same chunks; and against Expat
// with empty handlers, the engine our parser runs on, which is the floor
// (no tree, no namespaces) rather than a peer; and our parser alone, names
// resolved and no tree, against Expat doing its own namespace processing
// with a handler that takes the same names and values. The printer runs on the same
// stanzas. Ratios (our time over theirs) with their range are printed last.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "libdrellmobile/base/xmlbuilder.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/base/xmlnsstack.h"
#include "libdrellmobile/base/xmlparser.h"
#include "libdrellmobile/base/xmlprinter.h"
#include "benchmarks/support/MedianReporter.h"

namespace {

const int kStanzas = 1000;

// A typical mix: chat messages, pings and a Jingle offer with candidates.
std::string StanzaText(int i) {
  switch (i % 3) {
    case 0:
      return "<message to='a@example.com/r' from='b@example.com/x' type='chat' id='m" + std::to_string(i) +
             "'><body>Hello there, this is message number " + std::to_string(i) +
             " &amp; it has an entity.</body><active xmlns='http://jabber.org/protocol/chatstates'/></message>";
    case 1:
      return "<iq type='get' id='p" + std::to_string(i) + "'><ping xmlns='urn:xmpp:ping'/></iq>";
    default:
      return "<iq type='set' id='j" + std::to_string(i) +
             "'><jingle xmlns='urn:xmpp:jingle:1' action='session-initiate' sid='abc'>"
             "<content name='audio' creator='initiator'><description xmlns='urn:xmpp:jingle:apps:rtp:1' "
             "media='audio'><payload-type id='111' name='opus' clockrate='48000' channels='2'/>"
             "<payload-type id='0' name='PCMU' clockrate='8000'/></description>"
             "<transport xmlns='urn:xmpp:jingle:transports:ice-udp:1' ufrag='u' pwd='p'>"
             "<candidate component='1' foundation='1' generation='0' id='c1' ip='192.0.2.1' port='5000' "
             "priority='2130706431' protocol='udp' type='host'/></transport></content></jingle></iq>";
  }
}

const std::string& StreamBytes() {
  static const std::string* bytes = [] {
    auto* s = new std::string("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
    for (int i = 0; i < kStanzas; ++i) *s += StanzaText(i);
    return s;
  }();
  return *bytes;
}

std::map<std::string, double>& Rates() {
  static std::map<std::string, double> rates;
  return rates;
}

// Takes each stanza off the builder as the engine's stanza parser does.
class StanzaCollector : public vesk::XmlParseHandler {
 public:
  void StartElement(vesk::XmlParseContext* ctx, const char* name, const char** atts) override {
    if (depth_++ == 0) return;  // the stream element itself
    builder_.StartElement(ctx, name, atts);
  }
  void EndElement(vesk::XmlParseContext* ctx, const char* name) override {
    if (--depth_ == 0) return;
    builder_.EndElement(ctx, name);
    if (depth_ == 1) {
      std::unique_ptr<vesk::XmlElement> stanza(builder_.CreateElement());
      builder_.Reset();
      ++stanzas;
    }
  }
  void CharacterData(vesk::XmlParseContext* ctx, const char* text, int len) override {
    if (depth_ > 1) builder_.CharacterData(ctx, text, len);
  }
  void Error(vesk::XmlParseContext*, int) override {}
  int stanzas = 0;

 private:
  vesk::XmlBuilder builder_;
  int depth_ = 0;
};

// The parser's own share, for instruction counts: its events, namespace
// declarations and size checks with a handler that takes each element's
// resolved name and each attribute's resolved name and value, as every
// consumer must, and builds nothing (the same job as ExpatNsHandler below).
class NameOnlyHandler : public vesk::XmlParseHandler {
 public:
  void StartElement(vesk::XmlParseContext* ctx, const char* name, const char** atts) override {
    if (!ctx->ResolveQName(name, false).IsEmpty()) ++elements;
    for (; *atts; atts += 2) {
      if (!ctx->ResolveQName(atts[0], true).IsEmpty()) value_bytes += std::strlen(atts[1]);
    }
  }
  void EndElement(vesk::XmlParseContext*, const char*) override {}
  void CharacterData(vesk::XmlParseContext*, const char*, int) override {}
  void Error(vesk::XmlParseContext*, int) override {}
  int elements = 0;
  size_t value_bytes = 0;
};

int ParserOnce(const std::string& bytes, size_t chunk) {
  NameOnlyHandler handler;
  vesk::XmlParser parser(&handler);
  for (size_t off = 0; off < bytes.size(); off += chunk)
    parser.Parse(bytes.data() + off, std::min(chunk, bytes.size() - off), false);
  return handler.elements > 0 ? kStanzas : 0;
}

// One pass of each side over the stream in chunks of `chunk` bytes; each
// answers the number of stanzas it built (Expat alone answers the count
// expected, having built none).
int OursOnce(const std::string& bytes, size_t chunk) {
  StanzaCollector collector;
  vesk::XmlParser parser(&collector);
  for (size_t off = 0; off < bytes.size(); off += chunk)
    parser.Parse(bytes.data() + off, std::min(chunk, bytes.size() - off), false);
  return collector.stanzas;
}

void BM_VeskParseAndBuild(benchmark::State& state) {
  const std::string& bytes = StreamBytes();
  const size_t chunk = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    if (OursOnce(bytes, chunk) != kStanzas) state.SkipWithError("stanza count");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  Rates()["parse/" + std::to_string(chunk)] = static_cast<double>(bytes.size()) * state.iterations();
}
BENCHMARK(BM_VeskParseAndBuild)->Arg(512)->Arg(65536);

void NoStart(void*, const char*, const char**) {}
void NoEnd(void*, const char*) {}
void NoText(void*, const char*, int) {}

int ExpatOnce(const std::string& bytes, size_t chunk) {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, NoStart, NoEnd);
  XML_SetCharacterDataHandler(p, NoText);
#ifdef RELLIX_EXPAT_HAS_REPARSE_DEFERRAL
  XML_SetReparseDeferralEnabled(p, XML_FALSE);  // as our parser sets it
#endif
  for (size_t off = 0; off < bytes.size(); off += chunk)
    XML_Parse(p, bytes.data() + off, static_cast<int>(std::min(chunk, bytes.size() - off)), XML_FALSE);
  XML_ParserFree(p);
  return kStanzas;
}

void BM_ExpatAlone(benchmark::State& state) {
  const std::string& bytes = StreamBytes();
  const size_t chunk = static_cast<size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ExpatOnce(bytes, chunk));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ExpatAlone)->Arg(512)->Arg(65536);

// Expat doing the namespace work itself: each name arrives resolved as
// "namespace<kNsSeparator>local" (or the local part alone), and the handler
// takes each element's and attribute's namespace and local part and each
// value, as a consumer must, building nothing. This is the peer of our
// parser alone (`--profile=parser`).
constexpr char kNsSeparator = '\x01';

struct ExpatNsCounts {
  int elements = 0;
  size_t name_bytes = 0;
  size_t value_bytes = 0;
};

// The namespace and local part of a resolved name, as views into Expat's.
std::pair<std::string_view, std::string_view> SplitResolved(const char* name) {
  const char* sep = std::strchr(name, kNsSeparator);
  if (sep == nullptr) return {std::string_view(), std::string_view(name)};
  return {std::string_view(name, static_cast<size_t>(sep - name)), std::string_view(sep + 1)};
}

void NsStart(void* data, const char* name, const char** atts) {
  auto* counts = static_cast<ExpatNsCounts*>(data);
  auto [ns, local] = SplitResolved(name);
  if (!local.empty()) ++counts->elements;
  counts->name_bytes += ns.size();
  for (; *atts; atts += 2) {
    auto [att_ns, att_local] = SplitResolved(atts[0]);
    counts->name_bytes += att_ns.size() + att_local.size();
    counts->value_bytes += std::strlen(atts[1]);
  }
}

int ExpatNsOnce(const std::string& bytes, size_t chunk) {
  ExpatNsCounts counts;
  XML_Parser p = XML_ParserCreateNS(nullptr, kNsSeparator);
  XML_SetUserData(p, &counts);
  XML_SetElementHandler(p, NsStart, NoEnd);
  XML_SetCharacterDataHandler(p, NoText);
#ifdef RELLIX_EXPAT_HAS_REPARSE_DEFERRAL
  XML_SetReparseDeferralEnabled(p, XML_FALSE);
#endif
  for (size_t off = 0; off < bytes.size(); off += chunk)
    XML_Parse(p, bytes.data() + off, static_cast<int>(std::min(chunk, bytes.size() - off)), XML_FALSE);
  XML_ParserFree(p);
  return counts.elements > 0 ? kStanzas : 0;
}

void BM_ExpatNs(benchmark::State& state) {
  const std::string& bytes = StreamBytes();
  const size_t chunk = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    if (ExpatNsOnce(bytes, chunk) != kStanzas) state.SkipWithError("no elements");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ExpatNs)->Arg(512)->Arg(65536);

void BM_VeskParserAlone(benchmark::State& state) {
  const std::string& bytes = StreamBytes();
  const size_t chunk = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    if (ParserOnce(bytes, chunk) != kStanzas) state.SkipWithError("no elements");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_VeskParserAlone)->Arg(512)->Arg(65536);

// libxml2's reader pulling the bytes in the same chunks; every stanza (each
// element at depth 1) is expanded into a tree of elements, then released as
// the reader moves past it.
struct ChunkSource {
  const std::string* bytes;
  size_t chunk;
  size_t offset = 0;
};

int ReadChunk(void* context, char* buffer, int length) {
  auto* source = static_cast<ChunkSource*>(context);
  size_t n = std::min({source->chunk, static_cast<size_t>(length), source->bytes->size() - source->offset});
  std::memcpy(buffer, source->bytes->data() + source->offset, n);
  source->offset += n;
  return static_cast<int>(n);
}

// The reader expands an element only once it has seen what follows it, so
// it gets the stream's closing tag too (our parser hands each stanza on as
// it closes).
const std::string& ClosedStreamBytes() {
  static const std::string bytes = StreamBytes() + "</stream:stream>";
  return bytes;
}

int Libxml2Once(const std::string& bytes, size_t chunk) {
  ChunkSource source{&bytes, chunk};
  xmlTextReaderPtr reader = xmlReaderForIO(ReadChunk, nullptr, &source, nullptr, nullptr, XML_PARSE_NONET);
  int stanzas = 0;
  int ret = xmlTextReaderRead(reader);
  while (ret == 1) {
    if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT && xmlTextReaderDepth(reader) == 1) {
      if (xmlTextReaderExpand(reader) == nullptr) break;
      ++stanzas;
      ret = xmlTextReaderNext(reader);
    } else {
      ret = xmlTextReaderRead(reader);
    }
  }
  xmlFreeTextReader(reader);
  return stanzas;
}

void BM_Libxml2ReaderBuild(benchmark::State& state) {
  const std::string& bytes = ClosedStreamBytes();
  const size_t chunk = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    if (Libxml2Once(bytes, chunk) != kStanzas) state.SkipWithError("stanza count");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Libxml2ReaderBuild)->Arg(512)->Arg(65536);

// The stanzas as trees of their own (copied out of the stream element).
const std::vector<std::unique_ptr<vesk::XmlElement>>& PrintedStanzas() {
  static const auto* stanzas = [] {
    auto* v = new std::vector<std::unique_ptr<vesk::XmlElement>>;
    for (int i = 0; i < kStanzas; ++i) {
      std::string text = "<s xmlns='jabber:client'>" + StanzaText(i) + "</s>";
      std::unique_ptr<vesk::XmlElement> root(vesk::XmlElement::ForStr(text));
      v->emplace_back(new vesk::XmlElement(*root->FirstElement()));
    }
    return v;
  }();
  return *stanzas;
}

// Prints every stanza on one stack holding the stream's declaration; the
// number of bytes written.
int PrintOnce(const std::string&, size_t) {
  std::ostringstream out;
  vesk::XmlnsStack stack;
  stack.PushFrame();
  stack.AddDeclaration("", "jabber:client");
  for (const auto& stanza : PrintedStanzas()) vesk::XmlPrinter::PrintXml(&out, stanza.get(), &stack);
  return static_cast<int>(out.str().size());
}

void BM_Print(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = static_cast<size_t>(PrintOnce(std::string(), 0));
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["stanzas/s"] = benchmark::Counter(static_cast<double>(kStanzas), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Print);

// `bench_xml --profile=ours|parser|expat|expat-ns|libxml2|print [--count=N] [--chunk=N]` runs one
// side a fixed number of times outside the benchmark loop, for cachegrind or
// perf to count (a wall-time ratio cannot show a change of a few percent).
int Profile(const std::string& side, int count, size_t chunk) {
  int (*once)(const std::string&, size_t) = side == "ours"       ? OursOnce
                                             : side == "parser"   ? ParserOnce
                                             : side == "expat"    ? ExpatOnce
                                             : side == "expat-ns" ? ExpatNsOnce
                                             : side == "libxml2"  ? Libxml2Once
                                             : side == "print"    ? PrintOnce
                                                                  : nullptr;
  if (once == nullptr || count <= 0 || chunk == 0) {
    std::fprintf(stderr,
                 "usage: bench_xml --profile=ours|parser|expat|expat-ns|libxml2|print [--count=N] [--chunk=N]\n");
    return 2;
  }
  const std::string& bytes = side == "libxml2" ? ClosedStreamBytes() : StreamBytes();
  // Printing answers its byte count, made before the count starts.
  const int expected = side == "print" ? PrintOnce(bytes, chunk) : kStanzas;
  for (int i = 0; i < count; ++i) {
    if (once(bytes, chunk) != expected) {
      std::fprintf(stderr, "unexpected result\n");
      return 1;
    }
  }
  std::printf("%s: %d passes over %zu bytes in %zu-byte chunks\n", side.c_str(), count, bytes.size(), chunk);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  std::string profile;
  int count = 10;
  size_t chunk = 65536;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--profile=", 0) == 0) profile = a.substr(10);
    if (a.rfind("--count=", 0) == 0) count = std::atoi(a.c_str() + 8);
    if (a.rfind("--chunk=", 0) == 0) chunk = static_cast<size_t>(std::atol(a.c_str() + 8));
  }
  if (!profile.empty()) {
    int rc = Profile(profile, count, chunk);
    xmlCleanupParser();
    return rc;
  }
  bench::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("our time over theirs (median of the paired repetitions):\n");
  for (const char* chunk : {"512", "65536"}) {
    std::string ours = std::string("BM_VeskParseAndBuild/") + chunk;
    std::printf("  %5s-byte chunks: parse+build / libxml2 reader building trees = %s (goal <= 1.0)\n", chunk,
                bench::FormatRatio(reporter.timeRatioRange(ours, std::string("BM_Libxml2ReaderBuild/") + chunk)).c_str());
    std::printf("  %5s-byte chunks: parse+build / Expat with empty handlers (the floor) = %s (goal <= 1.05)\n", chunk,
                bench::FormatRatio(reporter.timeRatioRange(ours, std::string("BM_ExpatAlone/") + chunk)).c_str());
    std::printf("  %5s-byte chunks: parser alone / Expat resolving namespaces = %s\n", chunk,
                bench::FormatRatio(reporter.timeRatioRange(std::string("BM_VeskParserAlone/") + chunk,
                                                           std::string("BM_ExpatNs/") + chunk))
                    .c_str());
  }
  benchmark::Shutdown();
  xmlCleanupParser();
  return 0;
}
