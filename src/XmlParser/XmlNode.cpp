#include "XmlParser/XmlNode.h"

// Recursion depth is bounded by the element nesting that libxml2 accepts (256 levels).
tagXmlNode::~tagXmlNode()
{
    for (tagXmlNode* c : child) delete c;
}

void tagXmlNode::clear()
{
    for (tagXmlNode* c : child) delete c;
    std::vector<tagXmlNode*>().swap(child);
    std::vector<tagXmlAttr>().swap(attr);
    std::string().swap(name);
    text.reset();
    depth = 0;
    state = 0;
    givenUp = false;
}
