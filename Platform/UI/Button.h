// Buttons: a control showing a title, an image and a background image
// chosen by its state (a state without its own falls back to the normal
// state's), with insets for the content, the title and the image. A
// disabled button without images of its own for that state draws the ones
// it falls back to dimmed, unless told not to.
//
// Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/Control.h"
#include "Platform/UI/Label.h"

namespace plat {

enum class ButtonType { Custom, System };

class Button : public Control {
 public:
  static std::shared_ptr<Button> buttonWithType(ButtonType type);
  static std::shared_ptr<Button> buttonWithFrame(Rect frame);
  const char* appearanceKind() const override { return "Button"; }
  ButtonType buttonType() const { return type_; }

  void setTitle_forState(const std::string& title, uint32_t state);
  std::string titleForState(uint32_t state) const;
  void setTitleColor_forState(Color color, uint32_t state);
  std::optional<Color> titleColorForState(uint32_t state) const;
  // Images at `imageScale` pixels per point.
  void setImage_forState(std::shared_ptr<Image> image, uint32_t state, float imageScale = 2);
  std::shared_ptr<Image> imageForState(uint32_t state) const;
  void setBackgroundImage_forState(std::shared_ptr<Image> image, uint32_t state, float imageScale = 2,
                                   ImageCaps caps = ImageCaps{});
  std::shared_ptr<Image> backgroundImageForState(uint32_t state) const;
  // While disabled, the image and background image it falls back to are
  // drawn at kDisabledImageAlpha (on by default).
  static constexpr float kDisabledImageAlpha = 0.4f;
  bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
  void setAdjustsImageWhenDisabled(bool adjusts);

  std::string currentTitle() const { return titleForState(state()); }
  std::shared_ptr<Image> currentImage() const { return imageForState(state()); }
  std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<ImageView> imageView() const { return imageView_; }

  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(EdgeInsets insets);
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(EdgeInsets insets);
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(EdgeInsets insets);

  // Rectangles of the parts within `bounds`: the image left of the title,
  // the pair centred in the content rectangle.
  Rect contentRectForBounds(Rect bounds) const;
  Rect titleRectForContentRect(Rect contentRect) const;
  Rect imageRectForContentRect(Rect contentRect) const;

  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override { return sizeThatFits(Size{}); }
  void layoutSubviews() override;

 protected:
  Button() = default;
  friend class View;
  void stateDidChange() override;
  // Sets up the parts; subclasses made with make<>() call it first.
  void configure(ButtonType type);

 private:
  struct StateImage {
    std::shared_ptr<Image> image;
    float scale = 2;
    ImageCaps caps;
  };
  template <class T>
  static const T* lookup(const std::map<uint32_t, T>& values, uint32_t state) {
    auto it = values.find(state);
    if (it == values.end()) it = values.find(kControlStateNormal);
    return it == values.end() ? nullptr : &it->second;
  }
  void refresh();
  Size titleSize() const;
  Size imageSize() const;

  ButtonType type_ = ButtonType::Custom;
  std::map<uint32_t, std::string> titles_;
  std::map<uint32_t, Color> titleColors_;
  std::map<uint32_t, StateImage> images_;
  std::map<uint32_t, StateImage> backgrounds_;
  std::shared_ptr<ImageView> background_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<Label> titleLabel_;
  EdgeInsets contentInsets_, titleInsets_, imageInsets_;
  bool adjustsImageWhenDisabled_ = true;
};

}  // namespace plat
