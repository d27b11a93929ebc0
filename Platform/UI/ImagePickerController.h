// The image picker. There is no camera on Linux; the photo library is a
// folder of PNG and JPEG files (a setting, the user's Pictures folder by
// default), shown as a grid of thumbnails under a navigation bar with a
// cancel button. A tapped photo is handed to the delegate.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Graphics/Image.h"
#include "Platform/UI/CollectionView.h"
#include "Platform/UI/NavigationController.h"

namespace plat {

class ImagePickerController;

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

struct ImagePickerMediaInfo {
  std::shared_ptr<Image> originalImage;
  std::shared_ptr<Image> editedImage;  // the same picture when editing is allowed (no cropping here)
  std::string path;                    // the file it came from
};

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  virtual void imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController&, const ImagePickerMediaInfo&) {}
  virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

class ImagePickerController : public NavigationController {
 public:
  static std::shared_ptr<ImagePickerController> imagePickerController();
  static bool isSourceTypeAvailable(ImagePickerControllerSourceType type);
  // The folder the library is read from.
  static std::string photoLibraryFolder();
  static void setPhotoLibraryFolder(const std::string& folder);

  ImagePickerControllerSourceType sourceType() const { return sourceType_; }
  void setSourceType(ImagePickerControllerSourceType type) { sourceType_ = type; }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
  std::shared_ptr<ImagePickerControllerDelegate> pickerDelegate() const { return pickerDelegate_.lock(); }
  void setPickerDelegate(const std::weak_ptr<ImagePickerControllerDelegate>& d) { pickerDelegate_ = d; }

  // The photos offered (files of the folder that decode, by name).
  const std::vector<std::string>& photoPaths() const { return paths_; }
  // What a tap on the photo or on cancel does.
  void pickPhotoAtIndex(size_t index);
  void cancel();
  std::shared_ptr<CollectionView> gridView() const { return grid_; }

  void viewDidLoad() override;

 protected:
  ImagePickerController() = default;
  // The library's page as the stack's root: what the factory does, for a
  // subclass made by its own factory.
  void configureLibraryPage();

 private:
  void loadLibrary();
  ImagePickerControllerSourceType sourceType_ = ImagePickerControllerSourceType::PhotoLibrary;
  bool allowsEditing_ = false;
  std::weak_ptr<ImagePickerControllerDelegate> pickerDelegate_;
  std::vector<std::string> paths_;
  std::vector<std::shared_ptr<Image>> thumbnails_;
  std::shared_ptr<CollectionView> grid_;
  std::shared_ptr<CollectionViewDataSource> source_;
};

}  // namespace plat
