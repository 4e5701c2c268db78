/*
 * Reads a tab-separated listing into objects with members and draws them on a single PDF page as
 * boxes joined by arrows. All boxes are laid out before anything is drawn, because the page size
 * is needed to create the surface and an arrow may lead to a box in a later row. Objects and boxes
 * are parallel lists, where the same index means the same object. Coordinates are in points from
 * the top left corner, with y growing downwards.
 */
#include "object_tree_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace {

constexpr double kMargin = 36;
constexpr double kBoxWidth = 250;
constexpr double kColumnGap = 60;
constexpr double kRowGap = 40;
constexpr double kLine = 12;
constexpr double kTitleLine = 18;
// Fixes the page width for any number of objects: 2 * 36 + 4 * 250 + 3 * 60 = 1252 points.
constexpr int kColumns = 4;

struct Box {
    double x = 0;
    double y = 0;
    double height = 0;
};

// Must agree with the line steps in DrawBox and DrawArrows. An object with 5 members is 18 + 60 +
// 6 = 84 points high.
double BoxHeight(const TreeObject& object) {
    return kTitleLine + kLine * static_cast<double>(object.members.size()) + 6;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, '\t')) parts.push_back(part);
    // getline yields nothing after a final tab, so the empty last field is put back. Without it a
    // member line with an empty result would have three parts instead of four, and ParseObjectTree
    // would drop it.
    if (!line.empty() && line.back() == '\t') parts.emplace_back();
    return parts;
}

// The boxes in rows of kColumns, each row as high as its tallest box.
std::vector<Box> LayOut(const std::vector<TreeObject>& objects, double* width, double* height) {
    std::vector<Box> boxes(objects.size());
    double y = kMargin;
    for (size_t first = 0; first < objects.size(); first += kColumns) {
        double rowHeight = 0;
        for (size_t i = first; i < std::min(objects.size(), first + kColumns); ++i) {
            // The column is the index within the row: object 5 is in the row starting at 4, so it
            // gets column 1 and x = 36 + 310 = 346.
            boxes[i] = {kMargin + static_cast<double>(i - first) * (kBoxWidth + kColumnGap), y, BoxHeight(objects[i])};
            rowHeight = std::max(rowHeight, boxes[i].height);
        }
        // The gap added after the last row is taken off again in the page height. With no objects
        // the height is 36 - 40 + 36 = 32, which is still a valid page.
        y += rowHeight + kRowGap;
    }
    *width = 2 * kMargin + kColumns * kBoxWidth + (kColumns - 1) * kColumnGap;
    *height = y - kRowGap + kMargin;
    return boxes;
}

void DrawBox(cairo_t* cr, const TreeObject& object, const Box& box) {
    cairo_set_source_rgb(cr, 1.0, 0.96, 0.85);
    cairo_rectangle(cr, box.x, box.y, kBoxWidth, box.height);
    // Keeps the rectangle as the current path, so that the stroke below can outline it.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 11);
    cairo_move_to(cr, box.x + 6, box.y + 13);
    cairo_show_text(cr, (object.kind == "host" ? "sonabelle (Sonabelle)" : object.name).c_str());
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 8.5);
    // Cairo places text by its baseline, so the first member's baseline lies 26 points below the
    // top of the box.
    double y = box.y + kTitleLine + 8;
    for (const TreeMember& member : object.members) {
        std::string line = member.member + (member.result.empty() ? "" : "  \xE2\x86\x92 " + member.result);
        cairo_move_to(cr, box.x + 10, y);
        cairo_show_text(cr, line.c_str());
        y += kLine;
    }
}

void DrawArrow(cairo_t* cr, double fromX, double fromY, double toX, double toY) {
    cairo_set_source_rgba(cr, 0.1, 0.3, 0.7, 0.6);
    cairo_set_line_width(cr, 0.8);
    cairo_move_to(cr, fromX, fromY);
    cairo_line_to(cr, toX, toY);
    cairo_stroke(cr);
    // The head is a filled triangle with its tip on the target and two sides 7 points long, 0.4
    // radians to either side of the shaft. For an arrow pointing right, its back corners lie about
    // 6.4 points to the left and 2.7 above and below.
    const double angle = std::atan2(toY - fromY, toX - fromX);
    cairo_move_to(cr, toX, toY);
    cairo_line_to(cr, toX - 7 * std::cos(angle - 0.4), toY - 7 * std::sin(angle - 0.4));
    cairo_line_to(cr, toX - 7 * std::cos(angle + 0.4), toY - 7 * std::sin(angle + 0.4));
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Arrows from each attribute to the box of the type it gives.
void DrawArrows(cairo_t* cr, const std::vector<TreeObject>& objects, const std::vector<Box>& boxes) {
    std::map<std::string, size_t> byType;
    // Results name types with a prefix that object names lack, so it is added to the key. If two
    // objects share a name, the later one receives the arrows.
    for (size_t i = 0; i < objects.size(); ++i) byType["sonabelle." + objects[i].name] = i;
    for (size_t i = 0; i < objects.size(); ++i) {
        for (size_t m = 0; m < objects[i].members.size(); ++m) {
            const TreeMember& member = objects[i].members[m];
            auto target = byType.find(member.result);
            // Skips members that are not attributes, results without a box of their own and
            // attributes that give their own type.
            if (member.kind != "attribute" || target == byType.end() || target->second == i) continue;
            const Box& from = boxes[i];
            const Box& to = boxes[target->second];
            // Starts 3 points above the baseline of member m, about the middle of its text.
            double fromY = from.y + kTitleLine + 5 + kLine * static_cast<double>(m);
            bool rightwards = to.x > from.x;
            // Arrows join facing sides: from column 0 to column 2 they run from x = 286 to x =
            // 656. A target in the same column counts as leftwards, so the arrow leaves on the
            // left and ends at the target's right edge.
            DrawArrow(cr, rightwards ? from.x + kBoxWidth : from.x, fromY, rightwards ? to.x : to.x + kBoxWidth,
                      to.y + kTitleLine / 2);
        }
    }
}

}  // namespace

std::vector<TreeObject> ParseObjectTree(const std::string& text) {
    std::vector<TreeObject> objects;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> parts = SplitTabs(line);
        // A line that starts with text opens an object. Member lines start with a tab, which makes
        // their first part empty, so their fields count from 1. Blank lines, lines with too few
        // fields and members before the first object are passed over.
        if (!line.empty() && line[0] != '\t' && parts.size() >= 2) {
            objects.push_back({parts[0], parts[1], {}});
        } else if (!objects.empty() && parts.size() >= 4) {
            objects.back().members.push_back({parts[1], parts[2], parts[3]});
        }
    }
    return objects;
}

bool DrawObjectTreePdf(const std::vector<TreeObject>& objects, const std::string& path) {
    double width = 0;
    double height = 0;
    std::vector<Box> boxes = LayOut(objects, &width, &height);
    // Cairo returns a surface object even on failure and keeps the error in it, so the drawing
    // calls need no checks and the status is asked once at the end.
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
    // Without object streams the outline's titles stay readable in the file.
    cairo_pdf_surface_restrict_to_version(surface, CAIRO_PDF_VERSION_1_4);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Sonabelle RipScript Object Tree");
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (size_t i = 0; i < objects.size(); ++i) {
        DrawBox(cr, objects[i], boxes[i]);
        // The outline entry jumps to the box's top left corner; for the first box the text is
        // "page=1 pos=[36.000000 36.000000]".
        std::string link = "page=1 pos=[" + std::to_string(boxes[i].x) + " " + std::to_string(boxes[i].y) + "]";
        cairo_pdf_surface_add_outline(surface, CAIRO_PDF_OUTLINE_ROOT, objects[i].name.c_str(), link.c_str(),
                                      static_cast<cairo_pdf_outline_flags_t>(0));
    }
    // Drawn after all boxes, so that no box covers an arrow; their partial transparency keeps the
    // text beneath readable.
    DrawArrows(cr, objects, boxes);
    cairo_show_page(cr);
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so the status is read only afterwards, to include
    // errors from that last write.
    cairo_surface_finish(surface);
    bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}
