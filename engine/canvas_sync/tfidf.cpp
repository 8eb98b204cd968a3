// TF-IDF over one course's unit notes: (1 + ln count) x (ln((N + 1) / (df + 1)) + 1), then
// scaled to length one; similarity is the dot product.
#include <cmath>

#include "extras.hpp"

namespace lf::canvas {

// Each token occurrence adds `times`. Callers pass 2 or 3 to weight headings and titles above body
// text.
void add_tokens(TfIdf::Counts& counts, std::string_view text, int times) {
    for (const auto& t : tokens(text)) counts[t] += times;
}

// df_ counts, for each term, the documents where its count is positive; n_ is the number of
// documents.
TfIdf::TfIdf(const std::vector<Counts>& documents) : n_(documents.size()) {
    for (const auto& d : documents)
        for (const auto& [t, c] : d)
            if (c > 0) ++df_[t];
}

TfIdf::Vector TfIdf::vector(const Counts& counts) const {
    Vector v;
    double length = 0;
    for (const auto& [t, c] : counts) {
        if (c <= 0) continue;
        auto it = df_.find(t);
        const double df = it == df_.end() ? 0 : it->second;
        // Example with 4 documents: a term seen once in 1 of them weighs (1 + 0) × (ln(5/2) + 1) ≈
        // 1.92. A term absent from all documents weighs ln 5 + 1 ≈ 2.61.
        const double w = (1 + std::log(static_cast<double>(c))) * (std::log((n_ + 1.0) / (df + 1.0)) + 1);
        v[t] = w;
        length += w * w;
    }
    // Counts with no positive entry give an empty vector, which scores 0 against anything.
    if (length > 0) {
        length = std::sqrt(length);
        for (auto& [t, w] : v) w /= length;
    }
    return v;
}

// Both vectors have length one (or are empty), so the dot product is the cosine. The loop walks
// the smaller map and looks up terms in the larger one.
double TfIdf::similarity(const Vector& a, const Vector& b) {
    const Vector& small = a.size() <= b.size() ? a : b;
    const Vector& large = a.size() <= b.size() ? b : a;
    double dot = 0;
    for (const auto& [t, w] : small)
        if (auto it = large.find(t); it != large.end()) dot += w * it->second;
    return dot;
}

}  // namespace lf::canvas
