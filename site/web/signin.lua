-- Sign-in: the server asks for the login on this path; once it is given the
-- browser goes back to the forum page named in "back". Only a path of this
-- site is a target: nothing with a scheme, a host ("//", "/\") or a control
-- character.
local function safeTarget(target)
  if type(target) ~= "string" or target == "" then return nil end
  if string.sub(target, 1, 1) ~= "/" then return nil end
  local second = string.sub(target, 2, 2)
  if second == "/" or second == "\\" then return nil end
  if string.find(target, "[%c]") then return nil end
  if string.find(target, "\\") then return nil end
  return target
end

Response.Redirect(safeTarget(Request("back")) or "/forum?ID_FORUM=1")
