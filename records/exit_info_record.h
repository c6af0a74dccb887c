// EXITINFO.BBS: the one 2363-byte record RemoteAccess hands the door and takes back.
// Every byte not named here is carried through unchanged.
#pragma once

#include "util/byte_image.h"

// Lays named, typed fields over a raw 2363-byte image: a constant holds the byte offset and, for
// text, the maximum length. Code passes the image and a field to Get or Set, as the hot keys do
// with session.exitInfo, so readers and writers work on the same bytes. The offsets are the file's
// own layout, so moving one, or widening its type, makes the door read or overwrite a neighbouring
// value.
struct ExitInfoImage : ByteImage<ExitInfoImage, 2363> {};

namespace exitinfo {
using Img = ExitInfoImage;
inline constexpr U16Field<Img> baudRate{0};
inline constexpr I32Field<Img> systemTotalCalls{2};
// A text field takes a length byte plus its maximum, so this one fills offsets 6 to 41.
inline constexpr TextField<Img> lastCaller{6, 35};
// The caller's user record starts here and runs to offset 1256.
inline constexpr TextField<Img> userName{241, 35};
inline constexpr TextField<Img> userLocation{277, 25};
inline constexpr TextField<Img> userAddress1{354, 50};
inline constexpr TextField<Img> userAddress2{405, 50};
inline constexpr TextField<Img> userAddress3{456, 50};
inline constexpr TextField<Img> userHandle{507, 35};
inline constexpr TextField<Img> userComment{543, 80};
inline constexpr TextField<Img> userDataPhone{628, 15};
inline constexpr TextField<Img> userVoicePhone{644, 15};
inline constexpr TextField<Img> userLastTime{660, 5};
inline constexpr TextField<Img> userLastDate{666, 8};
inline constexpr U8Field<Img> userAttribute{675};
inline constexpr U8Field<Img> userAttribute2{676};
// The same offset as userFlagsA, so a set picked by index 0 to 3 is at this offset plus the index.
inline constexpr std::size_t userFlagsOffset = 677;  // four bytes: flag sets A, B, C, D
inline constexpr U8Field<Img> userFlagsA{677};
inline constexpr U8Field<Img> userFlagsB{678};
inline constexpr U8Field<Img> userFlagsC{679};
inline constexpr U8Field<Img> userFlagsD{680};
inline constexpr I32Field<Img> userCredit{681};
inline constexpr U16Field<Img> userMsgsPosted{689};
// Unsigned 16 bits, hence ChangeSecurity drops a digit that would pass 65535: after 6553 a 5 is
// taken, a 6 ignored.
inline constexpr U16Field<Img> userSecurity{691};
inline constexpr I32Field<Img> userLastRead{693};
inline constexpr I32Field<Img> userCalls{697};
inline constexpr I32Field<Img> userUploads{701};
inline constexpr I32Field<Img> userDownloads{705};
inline constexpr I32Field<Img> userUploadsK{709};
inline constexpr I32Field<Img> userDownloadsK{713};
inline constexpr I16Field<Img> userElapsed{721};
inline constexpr U16Field<Img> userScreenLength{723};
inline constexpr U16Field<Img> userGroup{726};
inline constexpr TextField<Img> userFirstDate{1128, 8};
inline constexpr TextField<Img> userBirthDate{1137, 8};
inline constexpr TextField<Img> userSubDate{1146, 8};
inline constexpr U8Field<Img> userLanguage{1156};
inline constexpr U8Field<Img> userDateFormat{1157};
inline constexpr TextField<Img> userForwardTo{1158, 35};
inline constexpr U16Field<Img> userMsgArea{1194};
inline constexpr U16Field<Img> userFileArea{1196};
inline constexpr U8Field<Img> userDefaultProtocol{1198};
inline constexpr U16Field<Img> userFileGroup{1199};
inline constexpr U8Field<Img> userSex{1202};
inline constexpr U16Field<Img> userMsgGroup{1207};
inline constexpr U8Field<Img> eventStatus{1257};
inline constexpr TextField<Img> eventStartTime{1258, 5};
inline constexpr U8Field<Img> eventErrorLevel{1264};
// Unsigned, while AdjustTime takes a signed word: LockOutCaller therefore asks for at most 32767
// at a time, so 40000 goes as 32767 and then 7233.
inline constexpr U16Field<Img> timeLimit{1293};
inline constexpr I16Field<Img> userRecordNumber{1299};
inline constexpr U16Field<Img> numberOfPages{1303};
inline constexpr U16Field<Img> downloadLimit{1305};
inline constexpr TextField<Img> timeOfCreation{1307, 5};
inline constexpr BoolField<Img> wantChat{1317};
inline constexpr BoolField<Img> errorFreeConnect{1971};
inline constexpr BoolField<Img> sysopNext{1972};
inline constexpr BoolField<Img> emsiSession{1973};
inline constexpr TextField<Img> emsiRequests{2097, 40};
inline constexpr TextField<Img> emsiSoftware{2138, 40};
// Stored without the 10 that RedrawCurrentPage adds for ShowStatusPage: a stored 1 asks for page
// 11.
inline constexpr U8Field<Img> statusLinePage{2263};
inline constexpr BoolField<Img> ripGraphics{2276};
}  // namespace exitinfo
