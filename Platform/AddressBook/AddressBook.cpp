#include "Platform/AddressBook/AddressBook.h"

#include <cstdio>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"

namespace plat {

namespace {

// Large enough for any real address book, small enough to read at once.
constexpr size_t kMaxContactsFileBytes = size_t(64) << 20;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trimmed(std::string_view text) {
  size_t start = 0, end = text.size();
  while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n')) {
    --end;
  }
  return std::string(text.substr(start, end - start));
}

// Lines with folded continuations (a line break followed by a blank or a
// tab) joined back.
std::vector<std::string> unfoldedLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool have = false;
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (have && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      current.append(line.substr(1));
    } else {
      if (have) lines.push_back(current);
      current.assign(line);
      have = true;
    }
    i = end + 1;
  }
  if (have && !current.empty()) lines.push_back(current);
  return lines;
}

// Splits at unescaped `separator` and undoes the text escapes.
std::vector<std::string> splitValue(std::string_view value, char separator) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      parts.back() += (next == 'n' || next == 'N') ? '\n' : next;
    } else if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string unescaped(std::string_view value) {
  auto parts = splitValue(value, '\0');
  return parts.empty() ? std::string() : parts.front();
}

struct Card {
  AddressBookRecord record;
  std::string formattedName;
  bool hasName = false;
};

}  // namespace

std::vector<AddressBookRecord> AddressBook::parseVCards(std::string_view text, size_t* skipped) {
  std::vector<AddressBookRecord> records;
  size_t bad = 0;
  std::optional<Card> card;
  bool broken = false;
  for (const std::string& rawLine : unfoldedLines(text)) {
    const std::string line = trimmed(rawLine);
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      if (card) broken = true;
      continue;
    }
    std::string name = line.substr(0, colon);
    const std::string value = line.substr(colon + 1);
    const size_t semicolon = name.find(';');
    std::string params;
    if (semicolon != std::string::npos) {
      params = lower(name.substr(semicolon + 1));
      name.resize(semicolon);
    }
    const size_t dot = name.rfind('.');  // "item1.EMAIL": a group prefix
    if (dot != std::string::npos) name = name.substr(dot + 1);
    name = lower(name);
    if (name == "begin" && lower(trimmed(value)) == "vcard") {
      if (card) ++bad;  // a card that never ended
      card.emplace();
      broken = false;
      continue;
    }
    if (!card) continue;
    if (name == "end" && lower(trimmed(value)) == "vcard") {
      if (broken) {
        ++bad;
      } else {
        if (!card->hasName && !card->formattedName.empty()) card->record.firstName = card->formattedName;
        records.push_back(std::move(card->record));
      }
      card.reset();
      continue;
    }
    // Quoted-printable belongs to vCard 2.1, which this reader does not take.
    if (params.find("quoted-printable") != std::string::npos) {
      broken = true;
      continue;
    }
    if (name == "n") {
      auto parts = splitValue(value, ';');
      card->record.lastName = parts.size() > 0 ? trimmed(parts[0]) : std::string();
      card->record.firstName = parts.size() > 1 ? trimmed(parts[1]) : std::string();
      card->hasName = true;
    } else if (name == "fn") {
      card->formattedName = trimmed(unescaped(value));
    } else if (name == "email") {
      const std::string address = trimmed(unescaped(value));
      if (!address.empty()) card->record.emailAddresses.push_back(address);
    } else if (name == "tel") {
      std::string number = trimmed(unescaped(value));
      if (lower(number.substr(0, 4)) == "tel:") number = number.substr(4);  // vCard 4 URI form
      if (!number.empty()) card->record.phoneNumbers.push_back(number);
    }
  }
  if (card) ++bad;
  if (bad > 0) std::fprintf(stderr, "AddressBook: %zu unreadable card(s) left out\n", bad);
  if (skipped) *skipped = bad;
  return records;
}

std::string AddressBook::contactsFilePath() { return Folders::documentsFolder() + "/data/Contacts.vcf"; }
std::string AddressBook::authorizationFilePath() { return Folders::libraryFolder() + "/AddressBookAccess"; }

int32_t AddressBook::authorizationStatus() {
  const auto text = files::readTextFile(authorizationFilePath(), 64);
  if (!text) return kAddressBookAuthorizationNotDetermined;
  const std::string state = trimmed(*text);
  if (state == "authorized") return kAddressBookAuthorizationAuthorized;
  if (state == "denied") return kAddressBookAuthorizationDenied;
  if (state == "restricted") return kAddressBookAuthorizationRestricted;
  return kAddressBookAuthorizationNotDetermined;
}

bool AddressBook::setAuthorizationStatus(int32_t status) {
  const std::string path = authorizationFilePath();
  const char* text = nullptr;
  switch (status) {
    case kAddressBookAuthorizationAuthorized: text = "authorized\n"; break;
    case kAddressBookAuthorizationDenied: text = "denied\n"; break;
    case kAddressBookAuthorizationRestricted: text = "restricted\n"; break;
    default: return files::removeItem(path);
  }
  if (!files::createFolder(Folders::libraryFolder())) return false;
  return files::writeAtomically(path, std::string_view(text));
}

void AddressBook::requestAccessWithCompletion(std::function<void(bool, const std::string&)> handler) {
  int32_t status = authorizationStatus();
  std::string error;
  if (status == kAddressBookAuthorizationNotDetermined) {
    if (setAuthorizationStatus(kAddressBookAuthorizationAuthorized)) {
      status = kAddressBookAuthorizationAuthorized;
    } else {
      error = "the access state could not be kept";
    }
  }
  if (handler) handler(status == kAddressBookAuthorizationAuthorized, error);
}

std::shared_ptr<AddressBook> AddressBook::createWithOptions(std::string* error) {
  const int32_t status = authorizationStatus();
  if (status == kAddressBookAuthorizationDenied || status == kAddressBookAuthorizationRestricted) {
    if (error) *error = "access to the address book was refused";
    return nullptr;
  }
  return std::shared_ptr<AddressBook>(new AddressBook(contactsFilePath()));
}

std::vector<AddressBookRecord> AddressBook::copyArrayOfAllPeople() const {
  const auto text = files::readTextFile(path_, kMaxContactsFileBytes);
  if (!text) return {};
  return parseVCards(*text);
}

}  // namespace plat
