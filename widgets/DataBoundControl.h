#pragma once
// A control that shows a table of the data module: the data grid and the data-aware editors.
// The main window's record commands (first, next, insert, post, ...) act on the table of the
// data-bound control that has the focus in the active child window.

namespace nb {

class Table;

enum class RecordMove { First, Prior, Next, Last };

class DataBoundControl {
public:
    virtual ~DataBoundControl() = default;
    // The table the control shows, or null while it is bound to none.
    virtual Table* BoundTable() const = 0;
    // Writes what the user typed and has not yet handed to the table (editors do this when
    // they lose the focus; the record commands ask first). False when the value was refused.
    virtual bool UpdateRecord() { return true; }
    // The control only shows its table: the record commands that would change it are not offered.
    virtual bool ShowsOnly() const { return false; }
    // A control that shows its table's rows in a choice and order of its own (filtered,
    // grouped, sorted) moves through the rows it shows, and its table follows: the record
    // commands ask it. Others leave the moves to the table.
    virtual bool MovesRecords() const { return false; }
    // Whether the move goes anywhere (false at the first row shown for First and Prior, at
    // the last for Next and Last).
    virtual bool CanMoveRecord(RecordMove) const { return false; }
    virtual void MoveRecord(RecordMove) {}
};

}   // namespace nb
