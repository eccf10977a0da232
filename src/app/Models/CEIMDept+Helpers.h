#pragma once

class CEIMDept;

// Whether the department or any department below it holds a contact.
bool hasContact(const CEIMDept& dept);
