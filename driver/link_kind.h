// The link kind that the last KORVEL_init recorded, kept only so that
// KORVEL_linkType() can report it. It decides nothing: each session's lines
// end as its own link asks (lineTerminator() in transaction.cpp).
#ifndef KORVEL_LINK_KIND_H
#define KORVEL_LINK_KIND_H

#include "kvisa_types.h"

namespace korvel {

constexpr ViInt16 kLinkNone = 0;
constexpr ViInt16 kLinkGpib = 1;
constexpr ViInt16 kLinkSerial = 2;
constexpr ViInt16 kLinkLan = 3;

ViInt16 linkKind();
void setLinkKind(ViInt16 kind);

}  // namespace korvel

#endif
