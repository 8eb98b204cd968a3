/*
 * Turns an HTML fragment into Markdown text plus the links found in it. html_to_md runs
 * tokenize_html with an MD handler, which answers each start tag, end tag and text event by
 * appending pieces to a buffer, and finish joins them and tidies blank lines. While a table cell
 * is open, pieces go to the cell buffer instead of the main output; while a link is open they are
 * also copied to the link's label. A counter of open script and style tags keeps their contents
 * out.
 */
#include "html_to_md.hpp"

#include <algorithm>
#include <optional>

#include "html_tokenizer.hpp"
#include "text.hpp"

namespace lf::canvas {

namespace {

std::string join(const std::vector<std::string>& parts, std::size_t from = 0) {
    std::string s;
    for (std::size_t i = from; i < parts.size(); ++i) s += parts[i];
    return s;
}

// The deepest list level that still indents further.
constexpr std::size_t kMaxListIndent = 16;

// Gives 1 to 6 for h1 to h6 and 0 for anything else, so the result doubles as a test.
int heading_level(const std::string& tag) {
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') return tag[1] - '0';
    return 0;
}

class MD : public HtmlHandler {
public:
    explicit MD(std::string_view base) : base_(base) {}

    void start_tag(const std::string& tag, const HtmlAttributes& attrs) override {
        if (tag == "script" || tag == "style") {
            ++skip_;
            return;
        }
        if (skip_ > 0) return;
        if (int level = heading_level(tag)) {
            w("\n\n");
            // Headings are pushed one level down (h1 becomes "##", h2 "###"), with h5 and h6 both
            // capped at six marks.
            w(std::string(static_cast<std::size_t>(std::min(level + 1, 6)), '#') + " ");
        } else if (tag == "p" || tag == "div" || tag == "section" || tag == "blockquote" || tag == "table") {
            w("\n\n");
            // rows_ restarts so the first kept row of each table gets the separator line that
            // makes it a header.
            if (tag == "table") rows_ = 0;
        } else if (tag == "br") {
            w("  \n");
        } else if (tag == "ul" || tag == "ol") {
            lists_.push_back({tag == "ol", 0});
            w("\n");
        } else if (tag == "li") {
            // Deeper lists keep the deepest indent, so the output grows in step with the input
            // (an indent per level would make it grow with the square of the depth).
            const std::size_t level = lists_.empty() ? 0 : std::min(lists_.size() - 1, kMaxListIndent);
            std::string indent(2 * level, ' ');
            std::string marker = "-";
            // Ordered lists number their own items: the counter starts at 0 when the list opens,
            // so the first item reads "1.".
            if (!lists_.empty() && lists_.back().ordered) marker = std::to_string(++lists_.back().counter) + ".";
            w("\n" + indent + marker + " ");
        } else if (tag == "strong" || tag == "b") {
            w("**");
        } else if (tag == "em" || tag == "i") {
            w("*");
        } else if (tag == "a") {
            const std::string* h = find_attr(attrs, "href");
            // href_ is set even when there is no href (to an empty string), which is what end_tag
            // checks before closing the bracket; a new "a" before the old one closes replaces it.
            href_ = abs(h ? *h : std::string());
            href_text_.clear();
            w("[");
        } else if (tag == "img") {
            const std::string* alt = find_attr(attrs, "alt");
            w("[" + (alt && !alt->empty() ? *alt : std::string("image")) + " (image, view in Canvas)]");
        } else if (tag == "iframe") {
            const std::string* src = find_attr(attrs, "src");
            if (src && !src->empty()) {
                std::string target = abs(*src);
                links_.push_back({"Embedded content", target});
                w("\n\n[Embedded content](" + target + ")\n\n");
            }
        } else if (tag == "tr") {
            cells_.emplace();
        } else if (tag == "td" || tag == "th") {
            cellbuf_.emplace();
        }
    }

    void end_tag(const std::string& tag) override {
        if (tag == "script" || tag == "style") {
            if (skip_ > 0) --skip_;
            return;
        }
        if (skip_ > 0) return;
        if (heading_level(tag)) {
            w("\n\n");
        } else if (tag == "strong" || tag == "b") {
            w("**");
        } else if (tag == "em" || tag == "i") {
            w("*");
        } else if (tag == "ul" || tag == "ol") {
            if (!lists_.empty()) lists_.pop_back();
        } else if (tag == "a") {
            if (!href_) return;
            // Skips the "[" piece that w copied into href_text_ when the link opened.
            std::string label = trim(join(href_text_, 1));
            std::string target = *href_;
            href_.reset();
            href_text_.clear();
            // An empty target leaves plain bracketed text "[label]" and adds nothing to links_.
            std::string piece = target.empty() ? "]" : "](" + target + ")";
            if (cellbuf_) cellbuf_->push_back(piece);
            else out_.push_back(piece);
            if (!target.empty()) links_.push_back({label, target});
        } else if (tag == "td" || tag == "th") {
            if (!cellbuf_ || !cells_) return;
            std::string cell = trim(join(*cellbuf_));
            // Newlines and pipes would break the one-line Markdown table row, so they become a
            // space and an escaped pipe.
            cell = replace_all(std::move(cell), "\n", " ");
            cell = replace_all(std::move(cell), "|", "\\|");
            cells_->push_back(std::move(cell));
            cellbuf_.reset();
        } else if (tag == "tr") {
            if (!cells_) return;
            bool any = false;
            // Rows whose cells are all empty are left out and do not count toward rows_.
            for (auto& c : *cells_) any = any || !c.empty();
            if (any) {
                std::string row = "\n| ";
                for (std::size_t i = 0; i < cells_->size(); ++i) row += (i ? " | " : "") + (*cells_)[i];
                out_.push_back(row + " |");
                if (rows_ == 0) {
                    std::string sep = "\n|";
                    // One "---|" per cell of the first kept row; for two cells the separator reads
                    // "|---|---|".
                    for (std::size_t i = 0; i < cells_->size(); ++i) sep += "---|";
                    out_.push_back(sep);
                }
                ++rows_;
            }
            cells_.reset();
        } else if (tag == "table") {
            out_.push_back("\n\n");
        }
    }

    // Runs of whitespace collapse to one space, as a browser shows them: "a \n\t b" becomes "a b".
    void text(const std::string& data) override {
        if (skip_ > 0) return;
        std::string collapsed;
        collapsed.reserve(data.size());
        bool in_space = false;
        for (char c : data) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                if (!in_space) collapsed.push_back(' ');
                in_space = true;
            } else {
                collapsed.push_back(c);
                in_space = false;
            }
        }
        w(collapsed);
    }

    Markdown finish() {
        std::string s = replace_all(join(out_), "\xc2\xa0", " ");
        // Spaces and tabs before a newline go; runs of three or more newlines become two.
        std::string t;
        t.reserve(s.size());
        for (char c : s) {
            if (c == '\n') {
                while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
                std::size_t nl = 0;
                for (auto it = t.rbegin(); it != t.rend() && *it == '\n'; ++it) ++nl;
                // A newline is dropped once two are already at the end, so "a\n\n\n\nb" comes out
                // as "a\n\nb".
                if (nl >= 2) continue;
            }
            t.push_back(c);
        }
        return {trim(t), std::move(links_)};
    }

private:
    struct List {
        bool ordered;
        int counter;
    };
    std::string base_;
    std::vector<std::string> out_;
    std::vector<Link> links_;
    std::vector<List> lists_;
    int skip_ = 0;
    std::optional<std::string> href_;
    std::vector<std::string> href_text_;
    int rows_ = 0;
    // cells_ holds the finished cells of the open row and cellbuf_ the pieces of the open cell;
    // while cellbuf_ is set, output goes there instead of out_.
    std::optional<std::vector<std::string>> cells_;
    std::optional<std::vector<std::string>> cellbuf_;

    void w(const std::string& piece) {
        if (cellbuf_) cellbuf_->push_back(piece);
        else out_.push_back(piece);
        if (href_) href_text_.push_back(piece);
    }

    std::string abs(const std::string& target) const {
        if (!target.empty() && target[0] == '/') return base_ + target;
        return target;
    }
};

}  // namespace

Markdown html_to_md(std::string_view html, std::string_view base) {
    if (html.empty()) return {};
    MD md(base);
    // NUL bytes are no text: they are dropped before anything reads the fragment.
    if (html.find('\0') != std::string_view::npos) {
        std::string clean(html);
        // The copy is made only when a NUL is present, so ordinary input is tokenized without one.
        clean.erase(std::remove(clean.begin(), clean.end(), '\0'), clean.end());
        tokenize_html(clean, md);
    } else {
        tokenize_html(html, md);
    }
    return md.finish();
}

}  // namespace lf::canvas
