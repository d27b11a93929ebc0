// Interface files: a view tree described in an XML property list and built
// at run time, its named views handed to an owner as outlets (the owner's
// own views, as the layout designer left them). The root is a dictionary
// whose "views" array holds the top-level views; each view is a dictionary:
//   "class"            View, Label, ImageView, KRFAvatarView or KRFStyledLabel
//   "outlet"           the owner's name for it (optional)
//   "frame"            [x, y, width, height] in points
//   "autoresizingMask" the platform's resizing bits
//   "backgroundColor", "textColor"  [red, green, blue, alpha], 0 to 1
//   "font"             [name, size]; "numberOfLines" (labels)
//   "subviews"         an array of views, back to front
// A view of an unknown class or a malformed value refuses the whole file,
// so a half-built tree never reaches the owner.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/View.h"

class KRFInterfaceFileOwner {
 public:
  virtual ~KRFInterfaceFileOwner() = default;
  // Answers whether it has an outlet of that name and took the view.
  virtual bool setOutlet_forKey(const std::shared_ptr<plat::View>& view, const std::string& key) = 0;
};

class KRFInterfaceFile {
 public:
  // The top-level views, or none when the file is missing or malformed or
  // names an outlet the owner does not have (the owner may then hold some
  // outlets already; it should drop them).
  static std::optional<std::vector<std::shared_ptr<plat::View>>> loadFile_withOwner(const std::string& path,
                                                                                     KRFInterfaceFileOwner* owner);
};
