// The phone number step (typing: one character, a valid national number,
// more than 16 characters with formatting, a country change; the country
// list's choice and cancel) and the texted-code step (3 and 4 characters,
// typing before the code was sent, resend, a wrong code with its red
// flash, a send that failed or sent no code).
#include <gtest/gtest.h>

#include "Common/Source/PlatformKit/KRCPhoneNumberUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Platform/Clock/Clock.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Layer.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupCountrySelectionPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupPhoneConfirmationPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupPhoneVerificationPageViewController.h"
#include "tests/RellixApp/Source/AccountSetup/AccountSetupFakes.h"

namespace {

using setuptest::FakeSetupModel;
using setuptest::Screen;

// Drives the phone number step as a user would, inside a navigation controller on a shown screen,
// with a fake model that records the calls it gets. Text goes in through the real field, while
// country choice, skip and verify are triggered on the controllers directly. The completion
// handler's wentBack flag is collected in reports, so a test can tell "not ended yet" (empty) from
// "ended without going back" (one false).
class PhoneNumberStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page = KRAAccountSetupPhoneVerificationPageViewController::initWithModel_showBackButton_completionHandler(
        model, false, [this](const std::shared_ptr<KRAAccountSetupPhoneVerificationPageViewController>&, bool wentBack) {
          reports.push_back(wentBack);
        });
    // The page has to be a navigation root: a valid number pushes the code step on this stack, and
    // the tests compare topViewController() with page to see whether the step was left.
    nav = KRFNavigationController::initWithRootViewController(page);
    screen.show(nav);
  }
  std::shared_ptr<KRAAccountSetupPhoneVerificationViewController> controller() {
    return page->phoneVerificationViewController();
  }
  std::shared_ptr<KRAPhoneVerificationView> view() { return controller()->phoneVerificationView(); }
  // Enters text as a keyboard would, one insertText per character. The main queue is pumped after
  // each one because the field is reformatted from the queue, so the next character meets the
  // formatted text. An empty string only makes sure that the field has the focus.
  void type(const std::string& text) {
    auto field = view()->phoneNumberTextField();
    if (!field->isFirstResponder()) field->becomeFirstResponder();
    // Goes byte by byte, so only ASCII text may be passed; a multi-byte UTF-8 character would be
    // torn into pieces.
    for (char c : text) {
      field->insertText(std::string(1, c));
      plat::pumpMainQueueUntilIdle();
    }
  }
  bool verifyEnabled() { return view()->verifyButton()->isEnabled(); }

  std::shared_ptr<FakeSetupModel> model = std::make_shared<FakeSetupModel>();
  std::shared_ptr<KRAAccountSetupPhoneVerificationPageViewController> page;
  std::shared_ptr<KRFNavigationController> nav;
  std::vector<bool> reports;
  Screen screen;
};

TEST_F(PhoneNumberStepTest, AFreshStepShowsTheUnitedStatesAndVerifyDisabled) {
  EXPECT_EQ(controller()->regionCode(), "US");
  // The button shows the code with its plus sign, while the country list hands it over as bare
  // digits.
  EXPECT_EQ(view()->countrySelectorButton()->countryCode(), "+1");
  EXPECT_EQ(view()->countrySelectorButton()->countryName(), KRCLocalizedCountryNameForRegionCode("US"));
  EXPECT_FALSE(verifyEnabled());
  EXPECT_TRUE(page->navigationItem()->leftBarButtonItems().empty()) << "made without a back button";
}

TEST_F(PhoneNumberStepTest, TypingChecksAndFormatsForTheSelectedCountry) {
  type("2");
  EXPECT_FALSE(verifyEnabled()) << "one character is too short";
  // Together with the "2" above this makes the ten digits 2015550123, a complete number for the
  // US.
  type("015550123");
  EXPECT_TRUE(verifyEnabled());
  // The expected text comes from the same formatter and region, so the separators are not pinned
  // here. The comparison below it rules out a formatter that hands the digits back untouched,
  // which this line alone would accept.
  EXPECT_EQ(view()->phoneNumberTextField()->text(), KRCFormatPhoneNumberNational("2015550123", "US"));
  EXPECT_NE(view()->phoneNumberTextField()->text(), "2015550123") << "shown in the national style";
  // Past 16 characters as shown (separators counted) the number is too long.
  // The same digits with more separators than 16 characters hold.
  view()->phoneNumberTextField()->setText("(201) 555 - 0123 ");
  // The text has 17 characters: 5 for "(201)", 3 for "555", 1 for the dash, 4 for "0123", three
  // spaces between them and one at the end. Without that last space it would be 16 and not over
  // the limit.
  ASSERT_GT(view()->phoneNumberTextField()->text().size(), 16u);
  EXPECT_FALSE(controller()->isCurrentPhoneNumberValid());
  // Asks the page directly instead of pressing the button, so the refusal has to come from the
  // page's own check and not from a disabled button.
  page->phoneVerificationViewController_didSelectVerifyPhoneNumber_regionCode(
      *controller(), controller()->phoneNumber(), controller()->regionCode());
  // Built from the format string and the too-long result code, so this pins the reason for the
  // refusal and leaves the wording to the resources.
  EXPECT_EQ(view()->errorText(),
            KRAFormat(KRAStrings::stringForId(KRAStringId::phone_validation_error_format),
                      {KRAStrings::stringForPhoneNumberValidationResultCode(kKRCPhoneNumberTooLong)}));
  EXPECT_EQ(nav->topViewController(), page) << "an invalid number never leaves the step";
  type("");
  EXPECT_FALSE(view()->errorText().empty()) << "typing does not clear the error";
}

TEST_F(PhoneNumberStepTest, APasteLongerThanANumberCanBeStaysAsPastedAndUnjudged) {
  // The library would make "(201) 555-0123" of these 20 characters; past
  // the longest text a number can be, nothing is formatted.
  auto field = view()->phoneNumberTextField();
  field->becomeFirstResponder();
  // One insertText for the whole string, as a paste arrives. Through type() the queue would run
  // after each character, and the text would be reformatted long before it reached 20.
  field->insertText("2 0 1 5 5 5 0 1 2 3 ");
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(field->text(), "2 0 1 5 5 5 0 1 2 3 ");
  EXPECT_FALSE(verifyEnabled());
  // At the longest, the same digits are still formatted.
  field->setText("");
  // Six digits each followed by a space make 12 characters, and "0123" brings them to 16, exactly
  // the limit.
  field->insertText("2 0 1 5 5 5 0123");
  // Has to be checked before the queue is pumped: formatting happens in the pump and changes the
  // length.
  ASSERT_EQ(field->text().size(), kKRCPhoneNumberMaximumLength);
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(field->text(), KRCFormatPhoneNumberNational("2015550123", "US"));
  EXPECT_TRUE(verifyEnabled());
}

TEST_F(PhoneNumberStepTest, TheNumbersPageHasItsOwnTitle) {
  EXPECT_EQ(page->navigationItem()->title(), KRAStrings::stringForId(KRAStringId::phone_verification_title));
  // Keeps the two steps' titles apart; the line above would still pass if both string ids gave the
  // same text.
  EXPECT_NE(page->navigationItem()->title(), KRAStrings::stringForId(KRAStringId::phone_confirmation_title));
}

TEST_F(PhoneNumberStepTest, TheCountryListChoosesTheRegionAndCancelKeepsTheOldOne) {
  page->phoneVerificationViewControllerDidSelectCountryChooser(*controller());
  // Puts the button in the state it has while a list is open. The list's answer, a choice or a
  // cancel, is what enables it again.
  controller()->setCountrySelectorEnabled(false);
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(view()->countrySelectorButton()->isEnabled()) << "no second list while one is open";
  // The list's answer for Germany, then a cancelled list.
  controller()->updateWithSelectedRegionCode_countryCode_countryDisplayName("DE", "49", "Germany");
  EXPECT_TRUE(view()->countrySelectorButton()->isEnabled());
  EXPECT_EQ(view()->countrySelectorButton()->countryName(), "Germany");
  // The code was passed as "49"; the plus is added for display.
  EXPECT_EQ(view()->countrySelectorButton()->countryCode(), "+49");
  EXPECT_EQ(controller()->regionCode(), "DE");
  controller()->setCountrySelectorEnabled(false);
  // An empty region means that the list was cancelled: the button is enabled again but the region
  // stays as it was, here DE from the choice before.
  controller()->updateWithSelectedRegionCode_countryCode_countryDisplayName("", "", "");
  EXPECT_TRUE(view()->countrySelectorButton()->isEnabled());
  EXPECT_EQ(controller()->regionCode(), "DE");
  // The next keystroke uses the new region.
  type("030123456");
  // Shows that the region is read at the time of typing, so digits entered after the change are
  // laid out the German way and not the US way.
  EXPECT_EQ(view()->phoneNumberTextField()->text(), KRCFormatPhoneNumberNational("030123456", "DE"));
}

TEST_F(PhoneNumberStepTest, AValidNumberOpensTheCodeStepInE164AndItsBackPopsIt) {
  type("2015550123");
  ASSERT_TRUE(verifyEnabled());
  controller()->didPressVerify();
  plat::pumpMainQueueUntilIdle();
  // The cast checks which step was pushed as well as that something was; the assertion after it is
  // needed because code is dereferenced below.
  auto code = std::dynamic_pointer_cast<KRAAccountSetupPhoneConfirmationPageViewController>(nav->topViewController());
  ASSERT_TRUE(code);
  // The national digits 2015550123 and region US became +12015550123: country code 1 in front, no
  // separators. One call is expected, so opening the step must not ask for two texts.
  EXPECT_EQ(model->calls, std::vector<std::string>{"verify +12015550123"});
  code->didSelectBack();
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(nav->topViewController(), page);
  EXPECT_TRUE(reports.empty()) << "back from the code is not the end of the step";
  // Skipping does end the step, and it reports false because the user did not go back.
  page->phoneVerificationViewControllerDidSelectSkip(*controller());
  EXPECT_EQ(reports, std::vector<bool>{false});
}

TEST(CountryListTest, SectionsFollowTheCollationAndEmptySectionsHaveNoHeader) {
  auto collation = plat::IndexedCollation::collationForLocaleIdentifier("en_US");
  std::string chosen;
  // Names and dial codes come as two lists joined by region: AT takes "Austria" from the first and
  // "43" from the second. ZZ has a dial code but no name. The names are given out of order so that
  // the sorting is visible.
  auto table = KRAAccountSetupCountrySelectionTableViewController::initWithCollation_countries_completionHandler(
      collation, {{"DE", "Germany"}, {"AX", "Åland Islands"}, {"AT", "Austria"}, {"GH", "Ghana"}},
      {{"DE", "49"}, {"AX", "358"}, {"AT", "43"}, {"GH", "233"}, {"ZZ", "999"}},
      [&](const std::string& region, const std::string& code, const std::string& name) {
        chosen = region + " " + code + " " + name;
      });
  const auto& titles = collation->sectionTitles();
  // There is one section for each collation title, empty ones included, so a position in titles is
  // also a section number. The lookups of A, G and B below depend on that.
  ASSERT_EQ(table->sectionsArray().size(), titles.size());
  const auto a = std::find(titles.begin(), titles.end(), "A") - titles.begin();
  const auto g = std::find(titles.begin(), titles.end(), "G") - titles.begin();
  const auto b = std::find(titles.begin(), titles.end(), "B") - titles.begin();
  // std::find gives the end for a missing title, which would turn into an index one past the last
  // section.
  ASSERT_LT(g, static_cast<long>(titles.size()));
  // Å files under A and sorts by its letter, so "Åland" comes before "Austria" (l before u). A
  // plain byte comparison would put it last, since Å starts with a byte above all ASCII letters.
  EXPECT_EQ(table->sectionsArray()[a], (std::vector<std::string>{"Åland Islands", "Austria"})) << "collation order";
  EXPECT_EQ(table->sectionsArray()[g], (std::vector<std::string>{"Germany", "Ghana"}));
  Screen screen;
  screen.show(table);
  auto& tv = *table->tableView();
  // An empty section needs both answers, a height of 0 and no view, or it would leave a gap or a
  // stray letter between its neighbours.
  EXPECT_EQ(table->tableView_heightForHeaderInSection(tv, static_cast<int>(b)), 0) << "empty: no header";
  EXPECT_FALSE(table->tableView_viewForHeaderInSection(tv, static_cast<int>(b)));
  EXPECT_GT(table->tableView_heightForHeaderInSection(tv, static_cast<int>(a)), 0);
  ASSERT_TRUE(tv.sectionIndexView()) << "the index lists every title, empty ones included";
  EXPECT_EQ(tv.sectionIndexView()->titles(), titles);
  EXPECT_EQ(tv.cellForRowAtIndexPath(plat::IndexPath{static_cast<int>(a), 1})->textLabel()->text(), "Austria +43");
  // Row 1 of G is Ghana, after Germany. The handler gets region, dial code without plus, and name,
  // in that order.
  table->tableView_didSelectRowAtIndexPath(tv, plat::IndexPath{static_cast<int>(g), 1});
  EXPECT_EQ(chosen, "GH 233 Ghana");
}

TEST(CountryListTest, TheListPageCancelsWithNothingChosen) {
  int answers = 0;
  // Starts as a non-empty word so that an empty region given by the handler can be told from a
  // handler that never ran.
  std::string region = "unset";
  auto page = KRAAccountSetupCountrySelectionPageViewController::initWithCompletionHandler(
      [&](const std::shared_ptr<KRAAccountSetupCountrySelectionPageViewController>&, const std::string& r,
          const std::string&, const std::string&) {
        ++answers;
        region = r;
      });
  EXPECT_GT(page->countryTableViewController()->sectionsArray().size(), 1u);
  page->didSelectCancel();
  // Counted, because a cancel that answered twice would leave the same region behind and go
  // unnoticed.
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(region, "");
}

// Shows the code step on its own, without a navigation controller, for a fixed number. The page
// asks the model for a code as it is made, so there is no SetUp: each test prepares the model
// first and then calls open(). The fake answers at once unless holdAnswers is set; then
// releaseOne() lets one waiting answer through. Each report is a pair, confirmed first and back
// second.
class CodeStepTest : public ::testing::Test {
 protected:
  // Can be called again in one test: it replaces page and shows the new one, and each call makes
  // the model receive a new send request.
  void open() {
    page = KRAAccountSetupPhoneConfirmationPageViewController::initWithModel_unconfirmedPhoneNumber_completionHandler(
        model, "+12015550123",
        [this](const std::shared_ptr<KRAAccountSetupPhoneConfirmationPageViewController>&, bool confirmed, bool back) {
          reports.push_back({confirmed, back});
        });
    screen.show(page);
  }
  std::shared_ptr<KRAPhoneConfirmationView> view() { return page->confirmationViewController()->confirmationView(); }
  void type(const std::string& text) {
    for (char c : text) {
      view()->verificationTextField()->insertText(std::string(1, c));
      plat::pumpMainQueueUntilIdle();
    }
  }
  bool verifyEnabled() { return view()->verifyButton()->isEnabled(); }

  // Declared first, so virtual time is in force before the page and screen exist and lasts until
  // they are gone.
  plat::ScopedVirtualClock clock;
  std::shared_ptr<FakeSetupModel> model = std::make_shared<FakeSetupModel>();
  std::shared_ptr<KRAAccountSetupPhoneConfirmationPageViewController> page;
  std::vector<std::pair<bool, bool>> reports;
  Screen screen;
};

TEST_F(CodeStepTest, TheNumberIsShownAsPeopleWriteItAndTheButtonVerifies) {
  open();
  const std::string title = view()->titleLabel()->text();
  // The page was given the number as +12015550123; the title must hold the international style
  // with separators, and the next check makes sure the raw form is not shown as well.
  EXPECT_NE(title.find("+1 201-555-0123"), std::string::npos) << title;
  EXPECT_EQ(title.find("+12015550123"), std::string::npos) << title;
  EXPECT_EQ(view()->verifyButton()->titleForState(plat::kControlStateNormal), "Verify");
}

TEST_F(CodeStepTest, VerifyNeedsASentCodeAndFourCharacters) {
  // Must be set before open(), since the request goes out while the page is made and would
  // otherwise be answered already.
  model->holdAnswers = true;
  open();
  EXPECT_EQ(model->calls, std::vector<std::string>{"verify +12015550123"}) << "sent as the page is made";
  EXPECT_TRUE(view()->isSendInProgress());
  type("1234");
  EXPECT_FALSE(verifyEnabled()) << "typed before the code was sent";
  model->releaseOne();
  EXPECT_FALSE(view()->isSendInProgress());
  EXPECT_TRUE(page->phoneNumberVerificationContext());
  // The code was complete before the answer came, so the arriving context alone has to enable the
  // button; the user types nothing more.
  EXPECT_TRUE(verifyEnabled());
  view()->verificationTextField()->setText("123");
  // Called by hand after setText so that the button is judged again for the shorter text.
  page->confirmationViewController()->textDidChange();
  EXPECT_FALSE(verifyEnabled()) << "three characters";
  type("4");
  EXPECT_TRUE(verifyEnabled());
  page->confirmationViewController()->didSelectVerify();
  EXPECT_TRUE(view()->isSendInProgress());
  // This second release answers the confirmation; the first one answered the send.
  model->releaseOne();
  EXPECT_EQ(model->calls.back(), "confirm +12015550123 1234");
  // The confirmation must carry the context that came with the sent code, or the typed code could
  // not be matched to that text message.
  EXPECT_EQ(model->confirmedContexts.back(), page->phoneNumberVerificationContext());
  EXPECT_EQ(reports, (std::vector<std::pair<bool, bool>>{{true, false}}));
}

TEST_F(CodeStepTest, ResendClearsTheFieldAndWaitsForTheNewContext) {
  open();
  type("1234");
  ASSERT_TRUE(verifyEnabled());
  auto first = page->phoneNumberVerificationContext();
  // Set only now, so the first send has been answered and just the resend is left waiting.
  model->holdAnswers = true;
  page->confirmationViewController()->didSelectResend();
  EXPECT_TRUE(view()->verificationTextField()->text().empty());
  EXPECT_FALSE(verifyEnabled());
  EXPECT_FALSE(page->phoneNumberVerificationContext()) << "the old context is forgotten";
  type("5678");
  // Four characters are there again, but without a context they cannot be verified against
  // anything.
  EXPECT_FALSE(verifyEnabled());
  model->releaseOne();
  EXPECT_TRUE(verifyEnabled());
  // A context being present is not enough: it has to be the resend's, not the first one put back.
  EXPECT_NE(page->phoneNumberVerificationContext(), first);
}

TEST_F(CodeStepTest, AWrongCodeFlashesTheBorderRedClearsTheFieldAndShowsTheErrorIcon) {
  open();
  type("9999");
  // Set after open(), so the code was sent normally and only its confirmation fails.
  model->confirmCode = 6;
  page->confirmationViewController()->didSelectVerify();
  plat::pumpMainQueueUntilIdle();
  auto field = std::dynamic_pointer_cast<KRAPhoneConfirmationCodeEntryView>(view()->verificationTextField());
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->text().empty());
  EXPECT_TRUE(field->isFirstResponder());
  // Follows from the emptied field: the context is still there, but there are no four characters.
  EXPECT_FALSE(verifyEnabled());
  EXPECT_TRUE(reports.empty());
  auto icon = std::dynamic_pointer_cast<plat::ImageView>(field->leftView());
  ASSERT_TRUE(icon) << "the error icon replaces the spinner";
  EXPECT_TRUE(icon->image());
  EXPECT_FALSE(std::dynamic_pointer_cast<plat::ActivityIndicatorView>(field->leftView()));
  const plat::Color red = KRAColorForRole(KRAColorRole::kraPhoneVerificationErrorText);
  const plat::Color normal = KRAColorForRole(KRAColorRole::kraPhoneVerificationInputBorder);
  // Colours in a fade are computed, so they are compared per channel with a tolerance of 0.01
  // instead of for equality. Alpha is not compared.
  auto near = [](plat::Color a, plat::Color b) {
    return std::abs(a.red - b.red) < 0.01 && std::abs(a.green - b.green) < 0.01 && std::abs(a.blue - b.blue) < 0.01;
  };
  // Time is in nanoseconds and the steps add up: 0.4 s here, 0.7 s after the next advance and 1.1
  // s after the last.
  plat::VirtualClock::advance(400'000'000);
  EXPECT_TRUE(near(field->layer()->presentedBorderColor(), red)) << "red at 0.4 s";
  plat::VirtualClock::advance(300'000'000);
  EXPECT_FALSE(near(field->layer()->presentedBorderColor(), red)) << "fading back at 0.7 s";
  // Together with the check above, this places the colour strictly between the two ends, so a
  // border that jumps back instead of fading would fail.
  EXPECT_FALSE(near(field->layer()->presentedBorderColor(), normal));
  plat::VirtualClock::advance(400'000'000);
  EXPECT_TRUE(near(field->layer()->presentedBorderColor(), normal)) << "back within 1 s";
  // The finished flash must remove its keyframes, leaving the layer's own border colour in charge.
  EXPECT_FALSE(field->layer()->hasBorderColorKeyframes());
  // The context stays: typing again can verify.
  type("1234");
  EXPECT_TRUE(verifyEnabled());
}

TEST_F(CodeStepTest, ASendThatFailsOrSendsNoCodeShowsTheAlertAndKeepsVerifyDisabled) {
  struct Case {
    int32_t code;
    bool context;
  };
  // Code 6 with a context fails by its code alone, code 0 without a context fails although the
  // code reports no error, and code 4 without a context fails both ways. So a send counts only
  // with code 0 and a context.
  for (const Case c : {Case{6, true}, Case{0, false}, Case{4, false}}) {
    model->verifyCode = c.code;
    model->verifyGivesContext = c.context;
    open();
    ASSERT_TRUE(page->isShowingAlert()) << c.code << " " << c.context;
    EXPECT_EQ(page->alertView()->alertView()->title(),
              KRAStrings::stringForId(KRAStringId::phone_confirmation_send_failed_title));
    // A full-length code, so the button can be disabled only because of the failed send.
    type("1234");
    EXPECT_FALSE(verifyEnabled());
    EXPECT_FALSE(view()->isSendInProgress()) << "resend stays possible";
    // Closes this round's alert while page still points to its owner; the next open() replaces it.
    page->dismissAlertView();
  }
}

}  // namespace
