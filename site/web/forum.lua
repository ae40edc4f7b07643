-- The forum page: one TolvaForum object per request, set up from the site's
-- configuration and the signed-in user, then asked for its answer.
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

-- A forum number that does not read as one leaves the forum unset, which
-- answers with the forum's own error page instead of a failed page.
local idForum = Request("ID_FORUM")
if idForum ~= nil and idForum ~= "" then
  pcall(function() forum.IdForum = idForum end)
end

local user = Request.ServerVariables("REMOTE_USER") or ""
forum.USERNAME = user
-- A member is shown, in lists, panes and mails, by the sign-in name.
if string.find(user, "%S") ~= nil then forum.LastName = user end
if string.find(user, "%S") ~= nil and (Site.MailDomain or "") ~= "" then
  forum.Email = user .. "@" .. Site.MailDomain
end
if string.find(user, "%S") == nil then
  forum.AccessMask = "-2147483648"
elseif listed(user, Site.Moderators) then
  forum.AccessMask = Site.ModeratorMask
else
  forum.AccessMask = Site.MemberMask
end

setFromSite("UploadPath", "UploadPath")

-- The upload folder's addresses (/TolvaForum/upload/ForumN/RoomM/name) are
-- routed here too (upload_page): the forum hands the file out only where its
-- download would, with the user and access mask set above.
local address = Request.ServerVariables("UPLOAD_FILE_PATH") or ""
if address ~= "" then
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
  if string.find(user, "%S") == nil then
    -- A file that waits for approval goes to its author and the moderators
    -- once they have signed in; the same offer stands for every file a guest
    -- cannot have, so it tells nothing of what waits.
    local back = Server.URLPathEncode((Site.upload_alias or "") .. address)
    page("Not found", "Not found. <a id='signin' href='/signin?back=" ..
         Server.HTMLEncode(Server.URLEncode(back)) .. "'>Sign in</a> to fetch a file that waits for approval.")
  else
    page("Not found", "Not found.")
  end
  return
end

setFromSite("ImagesPath", "ImagesPath")
setFromSite("Language", "Language")
setFromSite("MaxMsgDisp", "MaxMsgDisp")
setFromSite("MaxFileDisp", "MaxFileDisp")
setFromSite("ModeratePath", "ModeratePath")
setFromSite("MailServerAddress", "MailServerAddress")
setFromSite("MailServerTimeOut", "MailServerTimeOut")
for _, key in ipairs({ "ReplyNotificationSubject", "ReplyNotificationBody", "DefaultReplyNotification",
                       "EnableReplyNotification", "EnableAttachment", "AllowedFilesList", "DeniedFilesList",
                       "MaxFileSize", "MaxMsgSize", "HTMLEncode", "ModerateMailHtml", "PercentListSize",
                       "Tile", "DefaultSortField", "DefaultSortOrder", "AllExpanded" }) do
  setFromSite(key, key)
end

forum:ShowForum()
