/*
 * Builds one of three fixed screens, chosen by name, in a new window of the size asked for, and
 * returns it laid out and ready to render. The navigation and alert screens share a simple
 * one-label page, while the table draws its text from a data source that depends on nothing but
 * section and row. The caller renders first and then runs tearDown if there is one. An unknown
 * name gives an empty window without a tearDown.
 */
#include "GoldenScenes.h"

#include "Platform/Text/Font.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TableView.h"

namespace plat::demo {

namespace {

class Rows : public TableViewDataSource {
 public:
  int numberOfSectionsInTableView(TableView&) override { return 3; }
  int tableView_numberOfRowsInSection(TableView&, int section) override { return section == 1 ? 9 : 6; }
  std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& table, IndexPath path) override {
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = TableViewCell::cellWithStyle_reuseIdentifier(TableViewCellStyle::Subtitle, "row");
    // A reused cell still carries another row's content, so both texts and the accessory are set
    // on every call, None included.
    cell->textLabel()->setText("Participant " + std::to_string(path.section + 1) + "." + std::to_string(path.row + 1));
    cell->detailTextLabel()->setText(path.row % 2 ? "Seen yesterday" : "Writing a long message that will not fit");
    cell->setAccessoryType(path.row % 3 == 0 ? TableViewCellAccessoryType::DisclosureIndicator
                                             : TableViewCellAccessoryType::None);
    return cell;
  }
  std::string tableView_titleForHeaderInSection(TableView&, int section) override {
    // Indexed by section without a check, so this list must have as many titles as
    // numberOfSectionsInTableView returns.
    const char* titles[] = {"Favourites", "Circles", "Everyone"};
    return titles[section];
  }
};

std::shared_ptr<ViewController> page(const std::string& title, const std::string& text) {
  auto p = ViewController::viewController();
  p->setTitle(title);
  auto label = Label::labelWithFrame(RectMake(20, 20, 280, 60));
  label->setText(text);
  label->setNumberOfLines(0);
  label->setFont(Font::systemFontOfSize(15));
  p->view()->setBackgroundColor(colorFromRGB(0xffffff));
  p->view()->addSubview(label);
  return p;
}

}  // namespace

Scene makeScene(const std::string& name, Size screen) {
  Scene scene;
  scene.window = Window::windowWithFrame(Rect::make(0, 0, screen.width, screen.height));
  auto& window = scene.window;
  if (name == "navigation") {
    auto nav = NavigationController::navigationControllerWithRootViewController(page("Chats", "The list"));
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto alice = page("Alice Liddell", "Hello from the second page of the stack.");
    alice->navigationItem()->setRightBarButtonItem(
        BarButtonItem::itemWithBarButtonSystemItem_action(BarButtonSystemItem::Edit, nullptr));
    // Not animated, so the second page is in place when the window is rendered.
    nav->pushViewController_animated(alice, false);
  } else if (name == "alert") {
    window->setRootViewController(page("Settings", "A page under an alert."));
    window->makeKeyAndVisible();
    auto alert = AlertView::alertViewWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        "Sign out?", "Your messages stay on this phone until you sign in again.", {}, "Cancel", {"Sign out"});
    alert->show();
    scene.tearDown = [alert] { alert->dismissWithClickedButtonIndex_animated(0, false); };
  } else if (name == "table") {
    auto rows = std::make_shared<Rows>();
    auto table = TableView::tableViewWithFrame_style(window->bounds(), TableViewStyle::Plain);
    table->setRowHeight(56);
    table->setDataSource(rows);
    window->addSubview(table);
    window->makeKeyAndVisible();
    table->reloadData();
    // Into the second section: its header stays at the top.
    table->setContentOffset(Point{0, 6 * 56 + 22 + 22 + 70});
    auto keep = rows;
    // Does nothing when called; its capture keeps the data source alive for as long as the Scene,
    // past the end of this function.
    scene.tearDown = [keep] {};
  }
  window->layoutIfNeeded();
  return scene;
}

}  // namespace plat::demo
