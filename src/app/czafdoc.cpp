/*
 * A new document only resets its title; storing and loading do nothing.
 */
#include "app/czafdoc.h"

bool CZAFDoc::OnNewDocument() {
    m_Title = "Untitled";
    return true;
}

void CZAFDoc::Serialize(bool) {}
