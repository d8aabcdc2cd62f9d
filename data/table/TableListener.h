#pragma once
// What a display bound to a table's cursor is told of its changes. Standard library only.

namespace nb {

// What a display bound to a cursor is told. Positions are 0-based within the cursor's view,
// counting a row being inserted (not yet posted) at its place. Held back while controls are
// disabled; then one ViewReset and one CurrentChanged are sent.
class TableListener {
public:
    virtual ~TableListener() = default;
    virtual void RowAboutToBeInserted(int /*pos*/) {}
    virtual void RowInserted(int /*pos*/) {}
    virtual void RowAboutToBeRemoved(int /*pos*/) {}
    virtual void RowRemoved(int /*pos*/) {}
    // A row changed its place: `from` before the move, `to` its place after the move.
    virtual void RowAboutToMove(int /*from*/, int /*to*/) {}
    virtual void RowMoved(int /*from*/, int /*to*/) {}
    virtual void RowChanged(int /*pos*/) {}
    virtual void ViewReset() {}
    virtual void CurrentChanged() {}   // current row or state changed
    // Before the table moves, inserts, deletes or posts: a display writes what its open cell
    // editor holds into the active record now; throwing (a refused value) stops the operation.
    virtual void UpdateRecord() {}
    // Before the pending edit is cancelled: a display drops its open cell editor unwritten.
    virtual void DiscardEditor() {}
};

}   // namespace nb
