#include "calc/DuplicateDevType.h"

#include <memory>
#include <vector>

namespace nb {

void DuplicateDevType(TDM& dm) {
    Table& items = dm.cliDevType;
    Table& repairs = dm.cliDevRep;
    Table& norms = dm.cliRepCath;

    // A pending edit of the item is posted first, so that the copy is made of what is shown.
    items.CheckBrowseMode();
    if (items.CurrentPos() < 0) return;

    std::unique_ptr<Table> S = items.CloneCursor();
    std::unique_ptr<Table> R = repairs.CloneCursor();
    R->SetIndexFieldNames("IDevType");
    R->SetRange({S->FieldByName("ID_DevType").Value()});
    std::unique_ptr<Table> G = norms.CloneCursor();
    G->SetIndexFieldNames("IDevRep");

    // The row being made when a copy stops (a figure its field cannot hold) is dropped: the rows
    // copied before it stay, but none is left open half filled, to fail again on every move.
    Table* making = nullptr;
    struct DropUnfinished {
        Table*& making;
        ~DropUnfinished() {
            try {
                if (making && making->GetState() == Table::State::Insert) making->Cancel();
            } catch (...) {}
        }
    } dropUnfinished{making};

    making = &items;
    items.Insert();
    items.FieldByName("No").SetAsInteger(static_cast<std::int64_t>(S->FieldByName("No").AsInteger()) + 1);
    items.FieldByName("Naimen").SetValue(S->FieldByName("Naimen").Value());
    items.FieldByName("Name_DevType").SetValue(S->FieldByName("Name_DevType").Value());
    items.FieldByName("Dcount").SetValue(S->FieldByName("Dcount").Value());
    items.Post();
    const Variant newItem = items.FieldByName("ID_DevType").Value();

    // Each list of source rows is taken before its rows are copied, so that the copy reads
    // exactly the rows that were there, whatever the new rows do to the orders being walked.
    auto rowsOf = [](Table& t) {
        std::vector<Bookmark> rows;
        for (t.First(); !t.Eof(); t.Next()) rows.push_back(t.GetBookmark());
        return rows;
    };
    for (const Bookmark& repair : rowsOf(*R)) {
        R->GotoBookmark(repair);
        making = &repairs;
        repairs.Insert();
        repairs.FieldByName("IDevType").SetValue(newItem);
        repairs.FieldByName("R_No").SetValue(R->FieldByName("R_No").Value());
        repairs.FieldByName("IRep").SetValue(R->FieldByName("IRep").Value());
        repairs.FieldByName("RT").SetValue(R->FieldByName("RT").Value());
        repairs.FieldByName("RT_PC").SetValue(R->FieldByName("RT_PC").Value());
        repairs.FieldByName("RCount").SetValue(R->FieldByName("RCount").Value());
        repairs.Post();   // RCount is recomputed from the new item's quantity
        const Variant newRepair = repairs.FieldByName("ID_DevRep").Value();

        G->SetRange({R->FieldByName("ID_DevRep").Value()});
        for (const Bookmark& norm : rowsOf(*G)) {
            G->GotoBookmark(norm);
            making = &norms;
            norms.Insert();
            norms.FieldByName("IDevRep").SetValue(newRepair);
            norms.FieldByName("ICathegory").SetValue(G->FieldByName("ICathegory").Value());
            norms.FieldByName("Value").SetValue(G->FieldByName("Value").Value());
            norms.Post();   // writes its view row
        }
    }
}

}   // namespace nb
