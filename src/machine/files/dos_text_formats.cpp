// The DOS file services' part in host text formats (host_text_format.h): the look at each file
// opened for reading, the machine's services through which the program keeps a text's format
// and gives it to the files it writes the text to, and the report at the end.
#include <sys/stat.h>

#include <algorithm>

#include "machine/base/sjis_bytes.h"
#include "machine/files/dos_file_support.h"
#include "machine/files/dos_files.h"

namespace pc98 {

namespace {

constexpr uint16_t NEW_TEXT = 0xFFFF;  // BX of AX=D804h: the format of a text that had no file

}  // namespace

uint16_t DosFiles::lookAtOpenedText(int number, const std::string& hostPath) {
  Handle& handle = handles_[number];
  uint16_t error = 0;
  const TextVerdict verdict = handle.file.lookAtText(hostCalls_, error);
  // A look cut short would read a text in another format as its bytes, and save it so.
  if (error != 0) return error;
  handle.textFormat = verdict.format;
  handle.textHostPath = hostPath;
  if (translatesText(verdict.format)) {
    handle.file.translateReads(verdict.format, verdict.dosSize);
    handle.textReport = "kiva: read " + hostPath + " as " + textFormatName(verdict.format);
  } else if (verdict.refusal != TextRefusal::None) {
    handle.textNotice = refusalNotice(verdict);
    handle.textReport = "kiva: read " + hostPath + " as its bytes: " + refusalReport(verdict);
  }
  return 0;
}

bool DosFiles::textChangedSinceLook(Handle& handle) {
  TextFormat bytes = TEXT_FORMAT_DOS;
  if (handle.file.readAsBytesFromStart(bytes)) {
    // Nothing of the text has reached the program: it gets the file as it is now, unchanged.
    handle.textFormat = bytes;
    handle.textNotice =
        shiftJisOfMessage("開いた後にファイルが変わりました。バイトのまま読みました");
    handle.textReport =
        "kiva: read " + handle.textHostPath + " as its bytes: it changed after it was looked at";
    return true;
  }
  handle.textNotice =
      shiftJisOfMessage("読み込み中にファイルが変わったので、変わった所から先は読めません");
  reportText("kiva: " + handle.textHostPath +
             " changed while it was read: the text holds only the part before the change");
  return false;
}

uint32_t DosFiles::dosSizeOf(const struct stat& info) {
  uint64_t size = static_cast<uint64_t>(info.st_size);
  for (Handle& handle : handles_) {
    dev_t device = 0;
    ino_t inode = 0;
    if (handle.kind == HandleKind::File && handle.file.readsTranslated() &&
        handle.file.identity(device, inode) && device == info.st_dev && inode == info.st_ino) {
      size = handle.file.translatedSize();
      break;
    }
  }
  return static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFF));
}

void DosFiles::closingText(Handle& handle, bool ended) {
  if (!ended) {
    handle.textNotice = handle.file.writeRefusalNotice();
    return;
  }
  dev_t device = 0;
  ino_t inode = 0;
  if (handle.file.identity(device, inode)) {
    writtenTexts_[{device, inode}] = handle.file.textFormat();
  }
}

void DosFiles::renamedText(dev_t device, ino_t inode, const std::string& toHost) {
  const auto written = writtenTexts_.find({device, inode});
  if (written == writtenTexts_.end()) return;
  reportText("kiva: saved " + toHost + " as " + textFormatName(written->second));
  writtenTexts_.erase(written);
}

void DosFiles::reportText(const std::string& line) {
  if (std::find(textFormatReport_.begin(), textFormatReport_.end(), line) ==
      textFormatReport_.end()) {
    textFormatReport_.push_back(line);
  }
}

void DosFiles::textFormatOf(Registers& regs) {
  if (regs.bx == NEW_TEXT) {
    regs.ax = machine_.settings.textFormats ? machine_.settings.newTextFormat : TEXT_FORMAT_DOS;
    return succeed(regs);
  }
  Handle* handle = handleOf(regs.bx);
  if (handle == nullptr) return fail(regs, DOS_INVALID_HANDLE);
  // The program takes the text's format: the end's report says how the text was read.
  if (!handle->textReport.empty()) {
    reportText(handle->textReport);
    handle->textReport.clear();
  }
  regs.ax = handle->textFormat;
  succeed(regs);
}

void DosFiles::setTextFormat(Registers& regs) {
  Handle* handle = handleOf(regs.bx);
  if (handle == nullptr || handle->kind != HandleKind::File) {
    return fail(regs, DOS_INVALID_HANDLE);
  }
  const TextFormat format = regs.cx;
  if (!isTextFormat(format)) return fail(regs, DOS_INVALID_DATA);
  // A format applies to a whole file: its byte-order mark comes first, its bytes end with its
  // end.
  if (handle->access == 0 || handle->file.readsTranslated() || !handle->file.atStart()) {
    return fail(regs, DOS_ACCESS_DENIED);
  }
  if (format == TEXT_FORMAT_DOS) return succeed(regs);
  handle->file.translateWrites(format);
  succeed(regs);
}

void DosFiles::textFormatNotice(Registers& regs) {
  // The notice outlives the handle's close: a write refused at the close is asked about after.
  if (regs.bx >= HANDLE_COUNT) return fail(regs, DOS_INVALID_HANDLE);
  std::string notice = handles_[regs.bx].textNotice;
  // Cut to the room at a character's end, never inside a pair.
  const size_t room = regs.cx == 0 ? 0 : regs.cx - 1u;
  size_t length = 0;
  while (length < notice.size()) {
    const size_t bytes = isShiftJisLead(static_cast<uint8_t>(notice[length])) ? 2 : 1;
    if (length + bytes > room) break;
    length += bytes;
  }
  notice.resize(length);
  if (regs.cx != 0 && !putGuestString(regs.es, regs.di, notice, regs.cx)) {
    return fail(regs, DOS_INVALID_PARAMETER);
  }
  regs.ax = static_cast<uint16_t>(notice.size());
  succeed(regs);
}

}  // namespace pc98
