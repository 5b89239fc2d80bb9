// CUpdateElementList over tvPointerList: the list holds the pointers, this wrapper the
// ownership.
#include "UpdateElement.h"

bool CUpdateElementList::Append(CUpdateElement* element)
{
    if (!element) return false;
    if (list_.AppendValue(element) == 0) {
        delete element;
        return false;
    }
    return true;
}

bool CUpdateElementList::Remove(CUpdateElement* element)
{
    // RemoveValue answers the new count, 0 also after removing the last element.
    if (!element || !list_.FindValue(element)) return false;
    list_.RemoveValue(element);
    delete element;
    return true;
}

void CUpdateElementList::Clear()
{
    for (CUpdateElement* e : Items()) delete e;
    list_.Clear();
}

std::vector<CUpdateElement*> CUpdateElementList::Items()
{
    std::vector<CUpdateElement*> items;
    list_.LockAndSave();
    for (void* p = list_.First(); p; p = list_.Next())
        items.push_back(static_cast<CUpdateElement*>(tvPointerList::ValueOf(p)));
    list_.RestoreAndUnlock();
    return items;
}
