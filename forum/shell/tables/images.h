#pragma once
// The forum component's 26 pictures: fixed file names below ImagesPath.
#include <array>
#include <string>

namespace tolva {

// The image addresses the pages write, each the base address, "/" and one
// file name. The component holds one of these and refills it from
// SetImagePaths whenever ImagesPath changes.
struct ForumImages {
    std::string m_strIMAGE_NULL;
    std::string m_strIMAGE_WAIT;
    std::string m_strIMAGE_SORT_UP;
    std::string m_strIMAGE_SORT_DOWN;
    std::string m_strIMAGE_NEWFILEA;
    std::string m_strIMAGE_NEWFILED;
    std::string m_strIMAGE_SENDFILA;
    std::string m_strIMAGE_SENDFILD;
    std::string m_strIMAGE_NEWMSGA;
    std::string m_strIMAGE_NEWMSGD;
    std::string m_strIMAGE_SENDMSGA;
    std::string m_strIMAGE_SENDMSGD;
    std::string m_strIMAGE_REPMSGA;
    std::string m_strIMAGE_REPMSGD;
    std::string m_strIMAGE_DELETEA;
    std::string m_strIMAGE_DELETED;
    std::string m_strIMAGE_CLOSE;
    std::string m_strIMAGE_LINEH;
    std::string m_strIMAGE_LINEVIN;
    std::string m_strIMAGE_LINEVOUT;
    std::string m_strIMAGE_LINEVSHORT;
    std::string m_strIMAGE_PLUS;
    std::string m_strIMAGE_MINUS;
    std::string m_strIMAGE_UNSELECTED;
    std::string m_strIMAGE_SELECTED;
    std::string m_strIMAGE_OK;

    // Sets every member from the base address. The base is used as it
    // stands: the ImagesPath setter has already removed a trailing "/".
    void SetImagePaths(const std::string& strBasePath);
};

struct ForumImageEntry {
    const char* file;                     // exact file name, "Ok.gif" with its capital
    std::string ForumImages::*member;
};

// The file of each member, in the fixed order of the image set.
extern const std::array<ForumImageEntry, 26> kForumImageFiles;

}  // namespace tolva
