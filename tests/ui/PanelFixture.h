// What the panel tests share: the main window's operations the panels ask for, an information-sheet
// grid that keeps what the panels write into it, and the shipped English language texts set as LangObj
// and DicObj while the object lives.
#pragma once

#include "FakeMainWindow.h"
#include "base/MultiLang.h"
#include "widgets/PrintGrid.h"

#include <QCoreApplication>
#include <QString>
#include <array>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// The operations of the main window the panels ask for; Hidden is the list of hidden fields.
using FakeMainWindow = testsupport::TFakeMainWindow;

// An information-sheet grid that keeps its cells and merges.
class FakePrintGrid : public TPrintGrid
{
public:
    int RowCount() const override { return rows_; }
    void SetRowCount(int rows) override { rows_ = rows; }
    int ColCount() const override { return cols_; }
    int AddRow() override { return rows_++; }
    void SetCell(int column, int row, const QString& text) override { Cells[{column, row}] = text; }
    QString Cell(int column, int row) const override
    {
        const auto it = Cells.find({column, row});
        return it == Cells.end() ? QString() : it->second;
    }
    void MergeCells(int column, int row, int columns, int rows) override
    {
        Merges.push_back({column, row, columns, rows});
    }

    std::map<std::pair<int, int>, QString> Cells;
    std::vector<std::array<int, 4>> Merges;
    int cols_ = 2;

private:
    int rows_ = 0;
};

// The English texts of the language files beside the test program.
class EnglishTexts
{
public:
    EnglishTexts()
    {
        const QString folder = QCoreApplication::applicationDirPath() + "/Languages/";
        lang_.ScanFolder(folder);
        lang_.SelectLanguage("English");
        dic_.SetExtension("dic");
        dic_.ScanFolder(folder);
        dic_.SelectLanguage("English");
        LangObj = &lang_;
        DicObj = &dic_;
    }
    ~EnglishTexts()
    {
        LangObj = nullptr;
        DicObj = nullptr;
    }
    EnglishTexts(const EnglishTexts&) = delete;
    EnglishTexts& operator=(const EnglishTexts&) = delete;

private:
    TMultiLangObj lang_;
    TMultiLangObj dic_;
};
