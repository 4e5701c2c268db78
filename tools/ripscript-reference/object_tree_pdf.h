#pragma once
// The scripting API's object tree as a PDF: each object a box listing its
// members, an arrow from each member to the box of the type its result
// names, and each object in the document's outline.

#include <string>
#include <vector>

struct TreeMember {
    std::string member;  // name, with the parameter list of a method
    std::string kind;    // "method", "attribute" or "constant"
    std::string result;  // the result's type, "sonabelle.X" for a type of the module
};

struct TreeObject {
    std::string name;
    std::string kind;  // "host" or "class"
    std::vector<TreeMember> members;
};

// The walk's tree text: "object<TAB>kind" lines, each followed by its
// "<TAB>member<TAB>kind<TAB>result" lines.
std::vector<TreeObject> ParseObjectTree(const std::string& text);

// Draws the tree into a PDF file; false when it cannot be written.
bool DrawObjectTreePdf(const std::vector<TreeObject>& objects, const std::string& path);
