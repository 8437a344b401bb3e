/*
 * Names the XML reader's and writer's failure HRESULTs as constants built through HResult from raw
 * 32-bit values. Every value has its top bit set, so each counts as a failure. All share the upper
 * half 0xC00C, and the lower half groups them by kind.
 */
#pragma once

// The XML reader's own failure codes (character entity, input, well-formedness, namespace,
// limit and writer errors). Their texts are the console's (HResultText).

#include "platform/base/hresult.h"

// Codes 0xE01D to 0xE01F, by their names, concern decimal and hexadecimal character references and
// invalid Unicode; they sit apart from the 0xEExx range used by the rest.
inline constexpr HRESULT XML_E_INVALID_DECIMAL = HResult(0xC00CE01D);
inline constexpr HRESULT XML_E_INVALID_HEXIDECIMAL = HResult(0xC00CE01E);
inline constexpr HRESULT XML_E_INVALID_UNICODE = HResult(0xC00CE01F);
// The MX_ group, 0xEE01 to 0xEE04, covers the input stream: its end, its encoding, an encoding
// switch and the encoding signature.
inline constexpr HRESULT MX_E_INPUTEND = HResult(0xC00CEE01);
inline constexpr HRESULT MX_E_ENCODING = HResult(0xC00CEE02);
inline constexpr HRESULT MX_E_ENCODINGSWITCH = HResult(0xC00CEE03);
inline constexpr HRESULT MX_E_ENCODINGSIGNATURE = HResult(0xC00CEE04);
// The WC_ group runs without a gap from 0xEE21 to 0xEE50. Its first ten codes each name a token or
// character class the reader expected, from whitespace to a left parenthesis.
inline constexpr HRESULT WC_E_WHITESPACE = HResult(0xC00CEE21);
inline constexpr HRESULT WC_E_SEMICOLON = HResult(0xC00CEE22);
inline constexpr HRESULT WC_E_GREATERTHAN = HResult(0xC00CEE23);
inline constexpr HRESULT WC_E_QUOTE = HResult(0xC00CEE24);
inline constexpr HRESULT WC_E_EQUAL = HResult(0xC00CEE25);
inline constexpr HRESULT WC_E_LESSTHAN = HResult(0xC00CEE26);
inline constexpr HRESULT WC_E_HEXDIGIT = HResult(0xC00CEE27);
inline constexpr HRESULT WC_E_DIGIT = HResult(0xC00CEE28);
inline constexpr HRESULT WC_E_LEFTBRACKET = HResult(0xC00CEE29);
inline constexpr HRESULT WC_E_LEFTPAREN = HResult(0xC00CEE2A);
// From here the WC_ codes name the construct that was malformed: characters and names, sections,
// DTD declarations, entities, the XML declaration and the root element.
inline constexpr HRESULT WC_E_XMLCHARACTER = HResult(0xC00CEE2B);
inline constexpr HRESULT WC_E_NAMECHARACTER = HResult(0xC00CEE2C);
inline constexpr HRESULT WC_E_SYNTAX = HResult(0xC00CEE2D);
inline constexpr HRESULT WC_E_CDSECT = HResult(0xC00CEE2E);
inline constexpr HRESULT WC_E_COMMENT = HResult(0xC00CEE2F);
inline constexpr HRESULT WC_E_CONDSECT = HResult(0xC00CEE30);
inline constexpr HRESULT WC_E_DECLATTLIST = HResult(0xC00CEE31);
inline constexpr HRESULT WC_E_DECLDOCTYPE = HResult(0xC00CEE32);
inline constexpr HRESULT WC_E_DECLELEMENT = HResult(0xC00CEE33);
inline constexpr HRESULT WC_E_DECLENTITY = HResult(0xC00CEE34);
inline constexpr HRESULT WC_E_DECLNOTATION = HResult(0xC00CEE35);
inline constexpr HRESULT WC_E_NDATA = HResult(0xC00CEE36);
inline constexpr HRESULT WC_E_PUBLIC = HResult(0xC00CEE37);
inline constexpr HRESULT WC_E_SYSTEM = HResult(0xC00CEE38);
inline constexpr HRESULT WC_E_NAME = HResult(0xC00CEE39);
inline constexpr HRESULT WC_E_ROOTELEMENT = HResult(0xC00CEE3A);
inline constexpr HRESULT WC_E_ELEMENTMATCH = HResult(0xC00CEE3B);
inline constexpr HRESULT WC_E_UNIQUEATTRIBUTE = HResult(0xC00CEE3C);
inline constexpr HRESULT WC_E_TEXTXMLDECL = HResult(0xC00CEE3D);
inline constexpr HRESULT WC_E_LEADINGXML = HResult(0xC00CEE3E);
inline constexpr HRESULT WC_E_TEXTDECL = HResult(0xC00CEE3F);
inline constexpr HRESULT WC_E_XMLDECL = HResult(0xC00CEE40);
inline constexpr HRESULT WC_E_ENCNAME = HResult(0xC00CEE41);
inline constexpr HRESULT WC_E_PUBLICID = HResult(0xC00CEE42);
inline constexpr HRESULT WC_E_PESINTERNALSUBSET = HResult(0xC00CEE43);
inline constexpr HRESULT WC_E_PESBETWEENDECLS = HResult(0xC00CEE44);
inline constexpr HRESULT WC_E_NORECURSION = HResult(0xC00CEE45);
inline constexpr HRESULT WC_E_ENTITYCONTENT = HResult(0xC00CEE46);
inline constexpr HRESULT WC_E_UNDECLAREDENTITY = HResult(0xC00CEE47);
inline constexpr HRESULT WC_E_PARSEDENTITY = HResult(0xC00CEE48);
inline constexpr HRESULT WC_E_NOEXTERNALENTITYREF = HResult(0xC00CEE49);
inline constexpr HRESULT WC_E_PI = HResult(0xC00CEE4A);
inline constexpr HRESULT WC_E_SYSTEMID = HResult(0xC00CEE4B);
inline constexpr HRESULT WC_E_QUESTIONMARK = HResult(0xC00CEE4C);
inline constexpr HRESULT WC_E_CDSECTEND = HResult(0xC00CEE4D);
inline constexpr HRESULT WC_E_MOREDATA = HResult(0xC00CEE4E);
inline constexpr HRESULT WC_E_DTDPROHIBITED = HResult(0xC00CEE4F);
// WC_E_INVALIDXMLSPACE closes the WC_ range; the namespace codes start afresh at 0xEE61.
inline constexpr HRESULT WC_E_INVALIDXMLSPACE = HResult(0xC00CEE50);
// The NC_ group, 0xEE61 to 0xEE6A, covers qualified names, prefixes and the reserved xml and xmlns
// prefixes and URIs.
inline constexpr HRESULT NC_E_QNAMECHARACTER = HResult(0xC00CEE61);
inline constexpr HRESULT NC_E_QNAMECOLON = HResult(0xC00CEE62);
inline constexpr HRESULT NC_E_NAMECOLON = HResult(0xC00CEE63);
inline constexpr HRESULT NC_E_DECLAREDPREFIX = HResult(0xC00CEE64);
inline constexpr HRESULT NC_E_UNDECLAREDPREFIX = HResult(0xC00CEE65);
inline constexpr HRESULT NC_E_EMPTYURI = HResult(0xC00CEE66);
inline constexpr HRESULT NC_E_XMLPREFIXRESERVED = HResult(0xC00CEE67);
inline constexpr HRESULT NC_E_XMLNSPREFIXRESERVED = HResult(0xC00CEE68);
inline constexpr HRESULT NC_E_XMLURIRESERVED = HResult(0xC00CEE69);
inline constexpr HRESULT NC_E_XMLNSURIRESERVED = HResult(0xC00CEE6A);
// The SC_ codes are limits: element nesting depth and entity expansion.
inline constexpr HRESULT SC_E_MAXELEMENTDEPTH = HResult(0xC00CEE81);
inline constexpr HRESULT SC_E_MAXENTITYEXPANSION = HResult(0xC00CEE82);
// Only two writer codes are declared here, 0xEF01 and 0xEF0C, so the WR_ values are not
// contiguous.
inline constexpr HRESULT WR_E_NONWHITESPACE = HResult(0xC00CEF01);
inline constexpr HRESULT WR_E_INVALIDSURROGATEPAIR = HResult(0xC00CEF0C);
