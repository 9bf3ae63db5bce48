#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace views {

// The state of a graph view: its graphs in display order, the selection in selection order and the
// maximized subset (empty when the view is not maximized). G is a graph handle; the view owns the
// graphs and mirrors the selection onto them after each change.
template <typename G> class GraphListModel {
public:
    // Refusals of maximizing (message ids).
    static constexpr std::uint32_t kMaximizeAll = 704, kMaximizeTooMany = 705, kMaximizeOnlyGraph = 513;
    static constexpr int kMaxMaximized = 4;

    const std::vector<G>& Graphs() const { return graphs_; }
    const std::vector<G>& Selection() const { return selection_; }
    const std::vector<G>& Maximized() const { return maximized_; }
    // The graphs on show: the maximized ones while maximized, else all.
    const std::vector<G>& Shown() const { return maximized_.empty() ? graphs_ : maximized_; }
    int Count() const { return static_cast<int>(graphs_.size()); }
    int SelectionCount() const { return static_cast<int>(selection_.size()); }
    bool IsMaximized() const { return !maximized_.empty(); }
    bool IsSelected(G g) const { return Has(selection_, g); }
    bool IsMaximizedGraph(G g) const { return Has(maximized_, g); }
    int IndexOf(G g) const {
        const auto it = std::find(graphs_.begin(), graphs_.end(), g);
        return it == graphs_.end() ? -1 : static_cast<int>(it - graphs_.begin());
    }

    void Append(G g) { graphs_.push_back(g); }
    // Inserts next to a graph of the list (at the end when the target is not in it).
    void Insert(G g, G target, bool before) {
        const auto it = std::find(graphs_.begin(), graphs_.end(), target);
        if (it == graphs_.end())
            graphs_.push_back(g);
        else
            graphs_.insert(before ? it : it + 1, g);
    }
    // False when nothing moved (same graph, or either is not in the list).
    bool Move(G dragged, G target, bool before) {
        if (dragged == target || IndexOf(dragged) < 0 || IndexOf(target) < 0)
            return false;
        Erase(graphs_, dragged);
        Insert(dragged, target, before);
        return true;
    }
    // Forgets a graph everywhere.
    void Remove(G g) {
        Erase(graphs_, g);
        Erase(selection_, g);
        Erase(maximized_, g);
    }
    void Clear() {
        graphs_.clear();
        selection_.clear();
        maximized_.clear();
    }

    // Exclusive: this graph alone; otherwise toggles it in the selection.
    void Select(G g, bool exclusive) {
        if (!IsSelected(g)) {
            if (exclusive)
                selection_.clear();
            selection_.push_back(g);
        } else if (exclusive) {
            selection_.assign(1, g);
        } else {
            Erase(selection_, g);
        }
    }
    void DeselectAll() { selection_.clear(); }
    void SelectAll() { selection_ = graphs_; }

    // 0 when the selection can be maximized; a message id when it cannot and the user is told why;
    // -1 when nothing is selected.
    std::int64_t MaximizeRefusal() const {
        const int n = SelectionCount();
        if (n == 0)
            return -1;
        if (n > kMaxMaximized)
            return kMaximizeTooMany;
        if (n >= Count())
            return Count() == 1 ? kMaximizeOnlyGraph : kMaximizeAll;
        return 0;
    }
    bool CanMaximize() const { return MaximizeRefusal() == 0; }
    // Maximizes the selection or restores; false when maximizing was refused.
    bool ToggleMaximize() {
        if (IsMaximized()) {
            maximized_.clear();
            return true;
        }
        if (!CanMaximize())
            return false;
        for (G g : graphs_)
            if (IsSelected(g))
                maximized_.push_back(g);
        if (maximized_.size() > 1)
            selection_.assign(1, maximized_.front());
        return true;
    }

    // Takes the selected graphs out of the view (list order) and returns them; with a single
    // selected graph, its neighbour (the one before it, or after it when it was first) becomes
    // the selection.
    std::vector<G> CloseSelection() {
        std::vector<G> closed;
        G next{};
        bool hasNext = false;
        if (selection_.size() == 1 && graphs_.size() > 1) {
            const int i = IndexOf(selection_.front());
            if (i >= 0) {
                next = graphs_[static_cast<std::size_t>(i == 0 ? 1 : i - 1)];
                hasNext = true;
            }
        }
        for (G g : graphs_)
            if (IsSelected(g))
                closed.push_back(g);
        for (G g : closed) {
            Erase(graphs_, g);
            Erase(maximized_, g);
        }
        selection_.clear();
        if (hasNext)
            selection_.push_back(next);
        return closed;
    }

    // Shift with an arrow: the graph before (or after) the selected one, wrapping.
    void SelectNeighbour(bool forward) {
        if (graphs_.empty())
            return;
        const int n = Count();
        int i = selection_.empty() ? (forward ? -1 : 0) : IndexOf(selection_.front());
        i = forward ? (i + 1) % n : (i - 1 + n) % n;
        selection_.assign(1, graphs_[static_cast<std::size_t>(i)]);
    }

private:
    static bool Has(const std::vector<G>& v, G g) { return std::find(v.begin(), v.end(), g) != v.end(); }
    static void Erase(std::vector<G>& v, G g) { v.erase(std::remove(v.begin(), v.end(), g), v.end()); }

    std::vector<G> graphs_;
    std::vector<G> selection_;
    std::vector<G> maximized_;
};

} // namespace views
