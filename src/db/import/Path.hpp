// The section paths of the import, evaluated by walking the document instead of
// running XPath: child steps, each with an optional [@attribute='value'] test; the
// elements come in document order, as XPath gives them. Any other path text is run
// through XPath.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace tarvel::import {

class Path {
public:
    explicit Path(const char* query);

    // For walking the children of the path's start once for several paths: whether
    // a child (named childName) is one the first step selects, and every element
    // the path selects below such a child, in document order.
    bool Walkable() const { return walkable_; }
    bool FirstStepSelects(const pugi::xml_node& child, const char* childName) const
    {
        return Matches(child, childName, steps_[0]);
    }
    template <typename F>
    void ForEachElementBelow(const pugi::xml_node& firstStepChild, F&& f) const
    {
        Each(firstStepChild, 1, f);
    }

    // Every element the path selects, in document order.
    template <typename F>
    void ForEachElement(const pugi::xml_node& from, F&& f) const
    {
        if (!walkable_) {
            for (const pugi::xpath_node& node : from.select_nodes(text_.c_str()))
                if (node.node() && node.node().type() == pugi::node_element)
                    f(node.node());
            return;
        }
        Each(from, 0, f);
    }

private:
    struct Step {
        std::string name;
        bool test = false;
        std::string testAttribute;
        std::string testValue;
    };

    bool Matches(const pugi::xml_node& node, const Step& step) const;
    bool Matches(const pugi::xml_node& node, const char* name, const Step& step) const;

    template <typename F>
    void Each(const pugi::xml_node& node, std::size_t step, F& f) const
    {
        if (step == steps_.size()) {
            f(node);
            return;
        }
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (Matches(child, steps_[step]))
                Each(child, step + 1, f);
    }

    std::string text_;
    std::vector<Step> steps_;
    bool walkable_ = false;
};

}  // namespace tarvel::import
