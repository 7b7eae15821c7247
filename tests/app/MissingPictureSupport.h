// Pictures whose files are missing, as a user meets them: linked by name, their file gone.
#pragma once

#include <string>

#include "document/SheetfoldProject.h"
#include "document/StreamHelper.h"
#include "platform/Streams.h"

// An image pasted onto the page as a copy of the frame of a picture whose file is missing: it
// keeps the path and stands in for the picture. The file at the path is deleted first.
inline void PasteMissingPicture(TSheetfoldPage* page, const std::string& name, const std::string& file,
                                const RECT& bounds = RECT{1000, 1000, 3000, 3000})
{
    DeleteFileA(file.c_str());
    TStringStream payload;
    TXDataStream data(&payload);
    data.BeginGroup("PAGE");
    data.BeginGroup("IMAG");
    data.WriteString("SRCE", file);
    data.WriteString("NAME", name);
    data.WriteRect("BNDR", bounds);
    data.EndGroup("IMAG");
    data.EndGroup("PAGE");
    ReadPagePayload(page, payload.GetDataString());
}
