// The phone step's typing and the country list's scrolling, each frame
// timed until it is on screen: ours in the application's window, and a
// GTK4 peer doing the same on the same display. Goals: p99 within 16.7 ms
// (one frame at 60 Hz) and within 1.0 x the peer's p99.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/Source/PlatformKit/KRCPhoneNumberUtilities.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupCountrySelectionPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupPhoneVerificationPageViewController.h"
#include "benchmarks/support/Gtk4ListPeer.h"
#include "benchmarks/support/Gtk4WindowPeer.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/ScreenWindow.h"

namespace {

// Ten digits, so each round of typing gives ten timings; both typing benchmarks loop over this
// same string, one character per key press.
constexpr const char* kNumber = "2015550123";
// Shared by the two scrolling benchmarks, so ours and the peer are asked for the same step per
// frame; changing it for one side alone would make the ratio meaningless.
constexpr float kStepPoints = 12;

// The phone step needs no account to type into.
class NoAccount : public KRAAccountSetupModel {
 public:
  bool isChatWithCirclesAccepted() const override { return false; }
  bool hasPhoneCapabilities() const override { return false; }
  std::shared_ptr<KRMPerson> selfPerson() const override { return nullptr; }
  std::shared_ptr<KRCAsyncRequest> uploadSelfPersonProfilePhoto_completionHandler(const std::shared_ptr<plat::Image>&,
                                                                                 plat::Completion<> h) override {
    // Each request answers at once, inside the call: the handler has already run with code 3 by
    // the time the caller gets the null request back. A caller must therefore not count on holding
    // a request object when its handler runs.
    h(3);
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> enableChatWithCirclesWithCompletionHandler(plat::Completion<> h) override {
    h(3);
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> verifyPhoneNumber_completionHandler(const std::string&,
                                                                       plat::Completion<KRAVerificationContext> h) override {
    h(3, nullptr);
    return nullptr;
  }
  std::shared_ptr<KRCAsyncRequest> confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string&, const KRAVerificationContext&, const std::string&, plat::Completion<> h) override {
    h(3);
    return nullptr;
  }
};

// Turns one typing run's timings into counters. The names "p50_ms" and "p99_ms" are the ones main
// looks up in the reporter, so a change here must be made there too. With ten keys and 20
// iterations, "frames" comes to 200.
void report(benchmark::State& state, const std::vector<double>& times) {
  state.counters["p50_ms"] = bench::percentile(times, 50);
  state.counters["p99_ms"] = bench::percentile(times, 99);
  state.counters["frames"] = static_cast<double>(times.size());
}

// Each timing spans the insertion, the deferred reformatting and the frame that shows the result.
// The page stays in a local pointer beside the navigation controller because the text field is
// reached through it.
void BM_PhoneFieldKeyPressToReformattedText(benchmark::State& state) {
  bench::ScreenWindow screen(plat::kScreenSize568);
  auto page = KRAAccountSetupPhoneVerificationPageViewController::initWithModel_showBackButton_completionHandler(
      std::make_shared<NoAccount>(), false, nullptr);
  auto nav = KRFNavigationController::initWithRootViewController(page);
  screen.window()->setRootViewController(nav);
  if (!screen.show("bench phone number")) {
    state.SkipWithError("the window did not open");
    return;
  }
  // One untimed frame before typing keeps the first drawing of the page out of the first key's
  // timing.
  screen.frame();
  auto field = page->phoneVerificationViewController()->phoneVerificationView()->phoneNumberTextField();
  field->becomeFirstResponder();
  std::vector<double> times;
  for (auto _ : state) {
    for (const char* c = kNumber; *c; ++c) {
      const auto start = std::chrono::steady_clock::now();
      field->insertText(std::string(1, *c));
      plat::pumpMainQueueUntilIdle();  // the reformatting runs on the next turn
      screen.frame();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Emptying the field makes every round start alike: the third key always lands after two
    // digits. Without it the text would grow by ten digits a round. The frame drawn here is not
    // added to the times.
    state.PauseTiming();
    field->setText("");
    screen.frame();
    state.ResumeTiming();
  }
  report(state, times);
  screen.close();
}
BENCHMARK(BM_PhoneFieldKeyPressToReformattedText)->Unit(benchmark::kMillisecond)->Iterations(20);

// The peer: a GtkEntry whose "changed" handler runs the same formatter.
void reformat(GtkEditable* editable, gpointer busy) {
  // Setting the text below emits "changed" again and re-enters this handler while the entry is
  // being rewritten; the flag makes those nested calls return at once.
  if (*static_cast<bool*>(busy)) return;
  const std::string text = gtk_editable_get_text(editable);
  const std::string formatted = KRCFormatPhoneNumberNational(text, "US");
  // Text the formatter leaves alone is not set again, which spares a needless rewrite and cursor
  // move.
  if (formatted == text) return;
  *static_cast<bool*>(busy) = true;
  gtk_editable_set_text(editable, formatted.c_str());
  // -1 puts the cursor after the last character, where typing would go on.
  gtk_editable_set_position(editable, -1);
  *static_cast<bool*>(busy) = false;
}

// Here the reformatting runs inside the insertion, through the "changed" signal, so no queue has
// to be pumped before waiting for the paint.
void BM_Gtk4EntryKeyPressToReformattedText(benchmark::State& state) {
  GtkWidget* entry = gtk_entry_new();
  gtk_widget_set_valign(entry, GTK_ALIGN_START);
  // The handler keeps this address for as long as the entry lives. Being declared before the peer,
  // the flag is destroyed after it.
  bool busy = false;
  g_signal_connect(entry, "changed", G_CALLBACK(reformat), &busy);
  bench::Gtk4WindowPeer peer(nullptr, entry, 568);
  peer.waitForPaint();
  std::vector<double> times;
  for (auto _ : state) {
    for (const char* c = kNumber; *c; ++c) {
      const auto start = std::chrono::steady_clock::now();
      // Set afresh for each key: -1 asks for the end of the text, and GTK writes the position
      // after the inserted text back into the variable.
      int position = -1;
      gtk_editable_insert_text(GTK_EDITABLE(entry), std::string(1, *c).c_str(), 1, &position);
      peer.waitForPaint();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.PauseTiming();
    // This emits "changed" as well, so the formatter also runs on the empty text, outside the
    // timings.
    gtk_editable_set_text(GTK_EDITABLE(entry), "");
    peer.waitForPaint();
    state.ResumeTiming();
  }
  report(state, times);
}
BENCHMARK(BM_Gtk4EntryKeyPressToReformattedText)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CountryListScrollFrames(benchmark::State& state) {
  bench::ScreenWindow screen(plat::kScreenSize568);
  auto table = KRAAccountSetupCountrySelectionTableViewController::initWithCompletionHandler(nullptr);
  screen.window()->setRootViewController(table);
  if (!screen.show("bench country list")) {
    state.SkipWithError("the window did not open");
    return;
  }
  screen.frame();
  screen.scrollFrames(state, *table->tableView(), kStepPoints);
  screen.close();
}
BENCHMARK(BM_CountryListScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

void setupCountryRow(GtkListItemFactory*, GtkListItem* item) {
  // The label starts empty because GTK reuses row widgets: setup makes the widget, and bind fills
  // it each time it is given another item.
  GtkWidget* label = gtk_label_new("");
  gtk_widget_add_css_class(label, "country");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  // The list item takes over the new label's floating reference, so nothing is released here.
  gtk_list_item_set_child(item, label);
}

void bindCountryRow(GtkListItemFactory*, GtkListItem* item) {
  // Borrowed from the list item, so it must not be unreferenced.
  auto* string = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
  gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)), gtk_string_object_get_string(string));
}

void BM_Gtk4ListViewCountryScrollFrames(benchmark::State& state) {
  GtkStringList* rows = gtk_string_list_new(nullptr);
  const auto& codes = KRCRegionCodeToCountryCodeMapping();
  for (const auto& [region, name] : KRCLocalizedCountryNamesByRegionCode()) {
    const auto code = codes.find(region);
    // A region without a calling code still gets its row, ending in a bare "+", so the row count
    // equals the number of names. The list copies the string, so the temporary may go.
    gtk_string_list_append(rows, (name + " +" + (code != codes.end() ? code->second : std::string())).c_str());
  }
  bench::Gtk4ListPeer peer(".country { padding: 0 15px; min-height: 42px; font-weight: bold; font-size: 17px; color: #262626; }"
                           " window { background: white; }",
                           rows, G_CALLBACK(setupCountryRow), G_CALLBACK(bindCountryRow), 568);
  peer.scrollFrames(state, kStepPoints);
}
BENCHMARK(BM_Gtk4ListViewCountryScrollFrames)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  return bench::runAgainstGtk4Peer(argc, argv, "bench_setup", [](bench::MedianReporter& reporter) {
    struct Pair {
      const char* what;
      const char* ours;
      const char* peer;
    };
    // The strings must match the registered function names exactly, as the counters are looked up
    // by them. They carry no "/480" style suffix because these benchmarks take no Arg.
    for (const Pair& p : {Pair{"a key press in the number field to the reformatted text",
                               "BM_PhoneFieldKeyPressToReformattedText", "BM_Gtk4EntryKeyPressToReformattedText"},
                          Pair{"the country list scrolled", "BM_CountryListScrollFrames", "BM_Gtk4ListViewCountryScrollFrames"}}) {
      std::printf("%s: p50 %.2f ms, p99 %.2f ms (goal p99 <= 16.7 ms)\n", p.what, reporter.counter(p.ours, "p50_ms"),
                  reporter.counter(p.ours, "p99_ms"));
      std::printf("  GTK4 peer: p50 %.2f ms, p99 %.2f ms; p99 over the peer: %s (goal <= 1.0)\n",
                  reporter.counter(p.peer, "p50_ms"), reporter.counter(p.peer, "p99_ms"),
                  bench::FormatRatio(reporter.counterRatioRange(p.ours, p.peer, "p99_ms")).c_str());
    }
  });
}
