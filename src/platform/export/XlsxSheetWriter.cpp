#include "platform/export/XlsxSheetWriter.h"

#include <xlsxwriter.h>

#include <optional>
#include <string>

#include "platform/base/CommittedFile.h"
#include "platform/base/Text.h"
#include "platform/export/GridExport.h"

namespace orva::exports {

namespace {

constexpr std::size_t kMaxCellChars = 32767;

void check(lxw_error error, const char* what) {
  if (error != LXW_NO_ERROR)
    throw ExportError(std::string("No fue posible escribir el libro de Excel (") + what + "): " + lxw_strerror(error));
}

// The first kMaxCellChars characters of a UTF-8 text.
std::string_view cutToCellLimit(std::string_view s) {
  return s.size() <= kMaxCellChars ? s : text::utf8Prefix(s, kMaxCellChars);
}

}  // namespace

struct XlsxSheetWriter::Impl {
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* title = nullptr;
  lxw_format* heading = nullptr;
  lxw_format* date = nullptr;
  // Declared first, destroyed last: an unclosed workbook's file is removed
  // after the library has let it go.
  std::optional<base::CommittedFile> output;
  std::string file;

  ~Impl() {
    // The library has no way to abandon a workbook: closing it is the only
    // way to free its memory and temporary files. Its result does not matter
    // here, because an unclosed workbook means the export already failed.
    if (workbook != nullptr) workbook_close(workbook);
  }
};

XlsxSheetWriter::XlsxSheetWriter(const std::filesystem::path& path, std::optional<base::WriteFault> fault)
    : impl_(std::make_unique<Impl>()) {
  // The library writes the workbook by name when it closes, after every row:
  // it writes the temporary file created now (which also tells at once
  // whether the folder can be written), renamed only once complete.
  try {
    impl_->output.emplace(path, fault);
  } catch (const base::FileWriteError& e) {
    throw ExportError(e.what());
  }
  impl_->file = impl_->output->temporaryPath().string();
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = nullptr;
  options.use_zip64 = LXW_TRUE;  // a large export can pass the 4 GB of a plain zip entry
  impl_->workbook = workbook_new_opt(impl_->file.c_str(), &options);
  if (impl_->workbook == nullptr) throw ExportError("No fue posible crear el libro de Excel " + impl_->file);
  impl_->sheet = workbook_add_worksheet(impl_->workbook, "Hoja1");
  impl_->title = workbook_add_format(impl_->workbook);
  format_set_bold(impl_->title);
  format_set_font_size(impl_->title, 13);
  impl_->heading = workbook_add_format(impl_->workbook);
  format_set_bold(impl_->heading);
  format_set_bottom(impl_->heading, LXW_BORDER_THIN);
  impl_->date = workbook_add_format(impl_->workbook);
  format_set_num_format(impl_->date, "dd/mm/yyyy");
  if (impl_->sheet == nullptr || impl_->title == nullptr || impl_->heading == nullptr || impl_->date == nullptr) {
    throw ExportError("No fue posible crear el libro de Excel " + impl_->file);
  }
}

XlsxSheetWriter::~XlsxSheetWriter() = default;

void XlsxSheetWriter::setColumnWidth(int col, double width) {
  check(worksheet_set_column(impl_->sheet, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col), width, nullptr),
        "columna");
}

void XlsxSheetWriter::writeText(int row, int col, std::string_view text) {
  std::string s(cutToCellLimit(text));
  check(worksheet_write_string(impl_->sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), s.c_str(),
                               nullptr),
        "texto");
}

void XlsxSheetWriter::writeTitle(int row, int col, std::string_view text) {
  std::string s(cutToCellLimit(text));
  check(worksheet_write_string(impl_->sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), s.c_str(),
                               impl_->title),
        "título");
}

void XlsxSheetWriter::writeHeading(int row, int col, std::string_view text) {
  std::string s(cutToCellLimit(text));
  check(worksheet_write_string(impl_->sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), s.c_str(),
                               impl_->heading),
        "encabezado");
}

void XlsxSheetWriter::writeNumber(int row, int col, double value) {
  check(worksheet_write_number(impl_->sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), value, nullptr),
        "número");
}

void XlsxSheetWriter::writeBoolean(int row, int col, bool value) {
  check(worksheet_write_boolean(impl_->sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), value ? 1 : 0,
                                nullptr),
        "booleano");
}

void XlsxSheetWriter::writeDate(int row, int col, const db::DateTime& value) {
  lxw_datetime dt{};
  dt.year = value.year;
  dt.month = value.month;
  dt.day = value.day;
  dt.hour = value.hour;
  dt.min = value.minute;
  dt.sec = value.second + value.millisecond / 1000.0;
  check(worksheet_write_datetime(impl_->sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), &dt,
                                 impl_->date),
        "fecha");
}

void XlsxSheetWriter::close() {
  lxw_workbook* workbook = impl_->workbook;
  impl_->workbook = nullptr;
  check(workbook_close(workbook), "cierre");
  try {
    impl_->output->commit();
  } catch (const base::FileWriteError& e) {
    throw ExportError(e.what());
  }
}

}  // namespace orva::exports
