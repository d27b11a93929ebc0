/*
 * Builds, sends and releases one queued RTP packet. Construct copies the plain fields and takes
 * counted copies of the extension and payload, noting each success as a bit in `parts`; Send hands
 * them to the connection, and Destruct gives back what the bits name. Send releases nothing, so
 * Destruct must still follow it.
 */
#include "Vyr/MediaConnection/VyrMediaConnectionSendItem.h"

namespace {

// The bit is set last, so a missing buffer or a failed copy leaves none and Release will not
// destruct that view.
bool Take(VyrDataView* to, const VyrDataView& from, uint32_t part, uint32_t* parts) {
  *to = VyrDataView{};
  if (from.buffer == nullptr) return true;
  if (!VyrDataViewConstructCopy(to, from)) return false;
  *parts |= part;
  return true;
}

void Release(VyrDataView* view, uint32_t part, uint32_t parts) {
  if (parts & part) VyrDataViewDestruct(view);
  *view = VyrDataView{};
}

}  // namespace

bool VyrMediaConnectionSendItemConstruct(VyrMediaConnectionSendItem* item, VyrMediaConnection* connection,
                                         int32_t mediaType, const VyrRtpHeader& header, const VyrDataView& extension,
                                         const VyrDataView& payload, uint32_t ssrc, VyrTime sendTime,
                                         int32_t precedence, bool isIntra, VyrAllocator* allocator) {
  item->connection = connection;
  item->mediaType = mediaType;
  item->header = header;
  item->ssrc = ssrc;
  item->sendTime = sendTime;
  item->precedence = precedence;
  item->isIntra = isIntra;
  item->secondFlag = false;
  item->word = 0;
  item->parts = 0;
  item->allocator = allocator;
  item->attachment = VyrDataView{};
  item->mediaList = VyrDataView{};
  // `parts` must be zeroed by now, because failure runs the destructor on a half-built item: if
  // the payload fails after a good extension, `parts` is 1 and just the extension is released.
  if (!Take(&item->extension, extension, VYR_SEND_ITEM_EXTENSION, &item->parts) ||
      !Take(&item->payload, payload, VYR_SEND_ITEM_PAYLOAD, &item->parts)) {
    VyrMediaConnectionSendItemDestruct(item);
    return false;
  }
  return true;
}

void VyrMediaConnectionSendItemDestruct(VyrMediaConnectionSendItem* item) {
  Release(&item->extension, VYR_SEND_ITEM_EXTENSION, item->parts);
  Release(&item->payload, VYR_SEND_ITEM_PAYLOAD, item->parts);
  Release(&item->attachment, VYR_SEND_ITEM_ATTACHMENT, item->parts);
  Release(&item->mediaList, VYR_SEND_ITEM_MEDIA_LIST, item->parts);
  // With the bits cleared, a second call destructs nothing.
  item->parts = 0;
}

uint32_t VyrMediaConnectionSendItemSend(VyrMediaConnectionSendItem* item, VyrAba* aba) {
  std::vector<uint8_t> extension;
  const uint8_t* e = VyrDataViewGetData(item->extension);
  // The connection takes the extension as a vector, so the bytes go into a local that lives until
  // the call returns.
  if (e != nullptr) extension.assign(e, e + item->extension.length);
  return VyrMediaConnectionSendRtp(item->connection, item->header, e != nullptr ? &extension : nullptr,
                                   VyrDataViewGetData(item->payload), item->payload.length, item->sendTime,
                                   item->precedence, aba);
}
