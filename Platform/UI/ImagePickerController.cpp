/*
 * Reads the pictures of one folder into square thumbnails, shows them in a grid and hands the
 * tapped one to a delegate. The factory makes the picker with its root page; viewDidLoad then
 * fills two parallel lists, paths and thumbnails, before it builds the grid over them. A tap goes
 * from the grid source to pickPhotoAtIndex, which reads the file again at full size, since only
 * thumbnails are kept. The folder is one setting for the whole process, and a picker reads it when
 * its view loads, so a later change does not alter a grid already made.
 */
#include "Platform/UI/ImagePickerController.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/Graphics/ImageDecoding.h"

namespace plat {

namespace {

// Built from HOME on the first call, so a later change of HOME has no effect; without HOME it is
// "/Pictures". Returning a reference lets the setter replace the folder in place.
std::string& libraryFolder() {
  static std::string folder = [] {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/Pictures";
  }();
  return folder;
}

// The largest picture the picker opens, so that a huge file cannot take
// the memory (40 megapixels).
constexpr uint64_t kMaxPixels = 40ull * 1000 * 1000;
constexpr float kThumb = 75;

// Null tells the callers to leave the file out. The file size bounds the bytes read into memory
// and the pixel budget bounds what they unpack to; both are needed, because a small compressed
// file can declare a huge picture.
std::shared_ptr<Image> readImage(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > 64ull * 1024 * 1024) return nullptr;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Judged from the header, before the pixels are taken.
  return imageWithData_pixelBudget(data, kMaxPixels);
}

class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
 public:
  explicit Grid(ImagePickerController* picker, std::vector<std::shared_ptr<Image>>* thumbs)
      : picker_(picker), thumbs_(thumbs) {}
  int collectionView_numberOfItemsInSection(CollectionView&, int) override { return static_cast<int>(thumbs_->size()); }
  std::shared_ptr<CollectionViewCell> collectionView_cellForItemAtIndexPath(CollectionView& v, IndexPath p) override {
    auto cell = v.dequeueReusableCellWithReuseIdentifier_forIndexPath("photo", p);
    std::shared_ptr<ImageView> image;
    // Cells are reused, so the image view is found again by its tag and made once per cell;
    // otherwise each reuse would stack another view on the last. The cast relies on tag 1 being
    // given to nothing but this ImageView.
    if (auto existing = cell->contentView()->viewWithTag(1)) {
      image = std::static_pointer_cast<ImageView>(existing);
    } else {
      image = ImageView::imageViewWithFrame(Rect::make(0, 0, kThumb, kThumb));
      image->setTag(1);
      image->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
      cell->contentView()->addSubview(image);
    }
    image->setImage((*thumbs_)[static_cast<size_t>(p.row)], 2);
    return cell;
  }
  void collectionView_didSelectItemAtIndexPath(CollectionView&, IndexPath p) override {
    picker_->pickPhotoAtIndex(static_cast<size_t>(p.row));
  }

 private:
  ImagePickerController* picker_;  // the picker owns this grid source and outlives it
  std::vector<std::shared_ptr<Image>>* thumbs_;
};

}  // namespace

std::string ImagePickerController::photoLibraryFolder() { return libraryFolder(); }
void ImagePickerController::setPhotoLibraryFolder(const std::string& folder) { libraryFolder() = folder; }

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type) {
  if (type == ImagePickerControllerSourceType::Camera) return false;
  std::error_code ec;
  // With the error code a missing folder answers false instead of throwing. PhotoLibrary and
  // SavedPhotosAlbum get the same answer, as both stand for this folder.
  return std::filesystem::is_directory(libraryFolder(), ec);
}

std::shared_ptr<ImagePickerController> ImagePickerController::imagePickerController() {
  std::shared_ptr<ImagePickerController> picker(new ImagePickerController());
  picker->configureLibraryPage();
  return picker;
}

void ImagePickerController::configureLibraryPage() {
  auto root = ViewController::viewController();
  root->setTitle("Photos");
  addChildViewController(root);
  setViewControllers_animated({root}, false);
}

void ImagePickerController::loadLibrary() {
  paths_.clear();
  thumbnails_.clear();
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // A folder that cannot be opened sets the error code and gives an empty loop, so the grid is
  // simply empty.
  for (const auto& entry : std::filesystem::directory_iterator(libraryFolder(), ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::string ext = entry.path().extension().string();
    // The unsigned char parameter matters: tolower is undefined for negative values, which the
    // bytes of a non-ASCII name can be as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting by path keeps the grid the same from one load to the
  // next.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    auto image = readImage(f);
    if (!image) continue;  // not a picture after all
    // A square thumbnail, the middle of the picture filling it.
    auto ctx = GraphicsContext::imageContextWithSize_scale(Size{kThumb, kThumb}, 2);
    const float w = image->pixelWidth(), h = image->pixelHeight();
    // The shorter side is scaled to 75 and the longer one overhangs equally at both ends. A 300 by
    // 150 picture gets k = 0.5 and is drawn 150 by 75 from x = -37.5, and the clip keeps its
    // middle.
    const float k = kThumb / std::min(w, h);
    ctx->clipToRect(Rect::make(0, 0, kThumb, kThumb));
    ctx->drawImage(*image, Rect::make((kThumb - w * k) / 2, (kThumb - h * k) / 2, w * k, h * k), 1);
    // The two lists grow together, and only for a file that decoded, so a grid row is a valid
    // index into both.
    paths_.push_back(f.string());
    thumbnails_.push_back(ctx->makeImage());
  }
}

void ImagePickerController::viewDidLoad() {
  NavigationController::viewDidLoad();
  loadLibrary();
  auto root = topViewController();
  // The button's action holds the picker weakly. A strong pointer would close a cycle from the
  // picker through its root page and button back to itself.
  std::weak_ptr<ViewController> weak = weakSelf<ViewController>();
  root->navigationItem()->setRightBarButtonItem(
      BarButtonItem::itemWithBarButtonSystemItem_action(BarButtonSystemItem::Cancel, [weak](BarButtonItem&) {
        if (auto self = std::static_pointer_cast<ImagePickerController>(weak.lock())) self->cancel();
      }));
  CollectionViewFlowLayout layout;
  layout.itemSize = Size{kThumb, kThumb};
  layout.minimumInteritemSpacing = 4;
  layout.minimumLineSpacing = 4;
  layout.sectionInset = EdgeInsets{4, 4, 4, 4};
  grid_ = CollectionView::collectionViewWithFrame_layout(root->view()->bounds(), layout);
  grid_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  grid_->setBackgroundColor(colorFromRGB(0xffffff));
  auto grid = std::make_shared<Grid>(this, &thumbnails_);
  // Held by the picker, so the source lives as long as the picker does, whatever the collection
  // view keeps.
  source_ = grid;
  grid_->setDataSource(grid);
  grid_->setDelegate(grid);
  root->view()->addSubview(grid_);
}

void ImagePickerController::pickPhotoAtIndex(size_t index) {
  if (index >= paths_.size()) return;
  // Keeps the picker alive to the end of the call, as the delegate may drop the last other
  // reference to it in the callback.
  auto self = this->self<ImagePickerController>();
  ImagePickerMediaInfo info;
  info.path = paths_[index];
  info.originalImage = readImage(paths_[index]);
  if (!info.originalImage) return;  // gone or changed since the grid was made
  if (allowsEditing_) info.editedImage = info.originalImage;
  if (auto d = pickerDelegate()) d->imagePickerController_didFinishPickingMediaWithInfo(*this, info);
}

void ImagePickerController::cancel() {
  auto self = this->self<ImagePickerController>();
  if (auto d = pickerDelegate()) d->imagePickerControllerDidCancel(*this);
}

}  // namespace plat
