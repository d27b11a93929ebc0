// Windows: the root of a view tree, holding the root view controller,
// dispatching touches to the views they hit, and rendering the whole tree
// into a bitmap at the screen's scale (headless, or for the SDL window).
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

namespace plat {

class Window : public View {
 public:
  static std::shared_ptr<Window> windowWithFrame(Rect frame);
  const char* appearanceKind() const override { return "Window"; }

  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  // Puts the controller's view in the window, sized to it, and sends the
  // appearance calls when the window is visible.
  void setRootViewController(const std::shared_ptr<ViewController>& controller);
  void makeKeyAndVisible();
  bool isKeyWindow() const;

  // Touch delivery: the touch with `id` begins, moves or ends at a point in
  // window coordinates (the input script and the SDL window call these).
  void touchBegan(int id, Point location, int tapCount = 1);
  void touchMoved(int id, Point location);
  void touchEnded(int id, Point location);
  void touchCancelled(int id);

  // Lays the tree out and draws it at `scale` (the screen's when 0).
  std::unique_ptr<GraphicsContext> render(float scale = 0);
  // Draws the whole tree, over black, into a context of the window's size.
  void renderInContext(GraphicsContext& context);
  bool renderToPng(const std::string& path, float scale = 0);

  std::shared_ptr<Responder> nextResponder() const override;
  // A recogniser of a current touch recognised: the others of its touches
  // fail unless they may run together, and its touches leave their views
  // when it cancels them.
  void gestureRecognizerDidRecognize(GestureRecognizer& recognizer);

 protected:
  Window() = default;
  friend class View;

 private:
  struct Active {
    std::shared_ptr<Touch> touch;
    std::shared_ptr<View> view;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    bool taken = false;  // a recogniser cancelled it in the view
  };
  void share(Active& active, TouchPhase phase);
  void deliver(const std::shared_ptr<Touch>& touch, const std::shared_ptr<View>& view, TouchPhase phase);
  std::shared_ptr<ViewController> root_;
  std::map<int, Active> touches_;
  bool visible_ = false;
};

}  // namespace plat
