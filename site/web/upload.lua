-- The upload folder's addresses (/TolvaForum/upload/ForumN/RoomM/name): the
-- server routes every one of them here, and the forum hands the file out
-- only where its download would: the forum active, the room one of its
-- rooms, a row of the room naming the file, and a file that waits for the
-- moderator only to its author and the moderators. The user and the access
-- mask are the forum page's (forum.lua).
local forum = Server.CreateObject("TolvaForum.TolvaForum")

-- A list of names separated by blanks and/or commas.
local function listed(name, list)
  for one in string.gmatch(list or "", "[^%s,]+") do
    if one == name then return true end
  end
  return false
end

local function setFromSite(property, key)
  local value = Site[key]
  if value ~= nil and value ~= "" then forum[property] = value end
end

forum.ConnectString = Site.ConnectString
setFromSite("UploadPath", "UploadPath")

local user = Request.ServerVariables("REMOTE_USER") or ""
forum.USERNAME = user
if string.find(user, "%S") == nil then
  forum.AccessMask = "-2147483648"
elseif listed(user, Site.Moderators) then
  forum.AccessMask = Site.ModeratorMask
else
  forum.AccessMask = Site.MemberMask
end

local address = Request.ServerVariables("UPLOAD_FILE_PATH") or ""
local status = forum:SendStoredFile(address)
if status == 200 or status == 304 then return end

local function page(title, text)
  Response.ContentType = "text/html; charset=utf-8"
  Response.Write("<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>" .. title .. "</title></head>\r\n")
  Response.Write("<body><p>" .. text .. "</p></body></html>\r\n")
end

if status == 503 then
  Response.Status = "503 Service Unavailable"
  Response.AddHeader("Retry-After", "30")
  page("Not available", "The database is not available. Please try later.")
  return
end

Response.Status = "404 Not Found"
if string.find(user, "%S") == nil and address ~= "" then
  -- A file that waits for approval goes to its author and the moderators
  -- once they have signed in; the same offer stands for every file a guest
  -- cannot have, so it tells nothing of what waits.
  local back = Server.URLPathEncode((Site.upload_alias or "") .. address)
  page("Not found", "Not found. <a id='signin' href='/signin?back=" ..
       Server.HTMLEncode(Server.URLEncode(back)) .. "'>Sign in</a> to fetch a file that waits for approval.")
else
  page("Not found", "Not found.")
end
