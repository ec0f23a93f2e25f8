// Stand-ins for the toolkit's data grid and its columns, and for the enhanced grid of the
// component pack (gradient title and border).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/Controls.h"
#include "data/DB.h"

// Grid option bits.
enum : uint32_t {
  dgEditing = 0x1,
  dgTitles = 0x4,
  dgIndicator = 0x8,
  dgColumnResize = 0x10,
  dgColLines = 0x20,
  dgRowLines = 0x40,
  dgTabs = 0x80,
  dgRowSelect = 0x100,
  dgConfirmDelete = 0x400,
  dgCancelOnExit = 0x800,
};
using TDBGridOptions = uint32_t;
constexpr TDBGridOptions dgDefaultOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize |
                                            dgColLines | dgRowLines | dgTabs | dgConfirmDelete |
                                            dgCancelOnExit;

enum class TBorderStyle { bsNone, bsSingle };

class TDBGrid;

struct TColumnTitle {
  String Caption;
  TFont Font;
  TColor Color = clBtnFace;
};

class TColumn {
 public:
  TColumn(TDBGrid& grid, String fieldName);
  TColumn(const TColumn&) = delete;
  TColumn& operator=(const TColumn&) = delete;

  TDBGrid& Grid() const { return FGrid; }
  // The field of the grid's data set named FieldName; nullptr when there is none (no data
  // source, no data set, or no such field).
  TField* Field() const;

  String FieldName;
  TColumnTitle Title;  // Caption starts as the field name
  TFont Font;
  TColor Color = clWindow;
  int Width = 64;

 private:
  TDBGrid& FGrid;
};

class TDBGridColumns {
 public:
  explicit TDBGridColumns(TDBGrid& grid) : FGrid(grid) {}
  TColumn& Add(String fieldName);
  int Count() const { return int(FItems.size()); }
  TColumn& operator[](int index) const { return *FItems.at(size_t(index)); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  TDBGrid& FGrid;
  std::vector<std::unique_ptr<TColumn>> FItems;
};

class TDBGrid : public TControl {
 public:
  TDBGrid() {
    Width = 320;
    Height = 120;
  }

  // The drawing area: Width less the frame (2 pixels on each side with a single border).
  int ClientWidth() const { return Width - (BorderStyle == TBorderStyle::bsSingle ? 4 : 0); }
  // The data set shown, or nullptr.
  TDataSet* DataSet() const { return DataSource ? DataSource->DataSet : nullptr; }

  TDataSource* DataSource = nullptr;  // not owned
  TDBGridColumns Columns{*this};
  TDBGridOptions Options = dgDefaultOptions;
  TColor FixedColor = clBtnFace;
  TBorderStyle BorderStyle = TBorderStyle::bsSingle;
  // Measures in the grid's font.
  TCanvas Canvas{Font};
};

// The component pack's enhanced grid: a grid whose titles are painted with a gradient.
class TJvDBGrid : public TDBGrid {
 public:
  TColor GradientStartColor = clWhite;
};
