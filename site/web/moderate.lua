-- The moderation page, behind the server's login: the link mailed to a
-- moderator opens it with TYPE and ID. A GET only shows the waiting item and
-- the two buttons; the POST of one of them calls Moderate.
local forum = Server.CreateObject("TolvaForum.TolvaForum")

local function setFromSite(property, key)
  local value = Site[key]
  if value ~= nil and value ~= "" then forum[property] = value end
end

forum.ConnectString = Site.ConnectString
setFromSite("UploadPath", "UploadPath")
setFromSite("Language", "Language")
setFromSite("MailServerAddress", "MailServerAddress")
setFromSite("MailServerTimeOut", "MailServerTimeOut")
setFromSite("ReplyNotificationSubject", "ReplyNotificationSubject")
setFromSite("ReplyNotificationBody", "ReplyNotificationBody")
-- The moderator as the forum shows members: the sign-in name.
local user = Request.ServerVariables("REMOTE_USER") or ""
forum.USERNAME = user
forum.LastName = user
local notify = Site.EnableReplyNotification
forum.EnableReplyNotification = not (notify == "0" or notify == "false" or notify == "False" or notify == "off")

-- The server has verified the login; only the site's moderators may decide.
local allowed = false
for one in string.gmatch(Site.Moderators or "", "[^%s,]+") do
  if one == user then allowed = true end
end
if not allowed then
  Response.Status = "403 Forbidden"
  Response.Write("<HTML><HEAD><META charset='utf-8'><TITLE>Moderation</TITLE></HEAD><BODY>\r\n")
  Response.Write("<p id='outcome'>Only the moderators of this site may moderate.</p>\r\n</BODY></HTML>\r\n")
  return
end

local kind = Request("TYPE") or ""
local id = Request("ID") or ""
local post = Request.ServerVariables("REQUEST_METHOD") == "POST"

local function html(text) return Server.HTMLEncode(text or "") end

Response.Write("<HTML><HEAD><META charset='utf-8'><TITLE>Moderation</TITLE></HEAD><BODY>\r\n")

-- Only the two kinds of item and a whole positive id go any further.
if (kind ~= "MSG" and kind ~= "LINK") or not string.match(id, "^%d+$") or #id > 10 then
  Response.Write("<p id='outcome'>Nothing to moderate: the address names no message and no file.</p>\r\n")
  Response.Write("</BODY></HTML>\r\n")
  return
end
local number = tonumber(id)
if number > 2147483647 then
  Response.Write("<p id='outcome'>Nothing to moderate: the address names no message and no file.</p>\r\n")
  Response.Write("</BODY></HTML>\r\n")
  return
end

local what = kind == "MSG" and "message" or "file or link"

-- What the moderator is told: Moderate raises one number per outcome that is
-- not the one asked for (the object-error base 0x80040000 plus a code).
local function outcomeText(ok, err, approve)
  if ok then
    if approve then return "The " .. what .. " is approved." end
    return "The " .. what .. " is rejected and deleted."
  end
  local code = nil
  if type(err) == "table" and type(err.number) == "number" then
    local number = err.number
    if number < 0 then number = number + 4294967296 end
    code = number - 0x80040000
  end
  if code == 102 then
    return "Nothing changed: there is no " .. what .. " " .. id .. " (it may have been rejected already)."
  elseif code == 103 then
    return "Nothing changed: " .. id .. " is the attachment of a message; moderate the message itself."
  elseif code == 104 then
    if kind == "MSG" then
      return "The message is rejected and deleted, but its attached file could not be deleted from the upload folder."
    end
    return "The file could not be deleted from the upload folder, so its entry stays in the room."
  elseif code == 105 then
    return "The message is approved, but its author's notification could not be sent."
  elseif code == 106 then
    return "Nothing changed: the database is not available. Please try later."
  end
  if approve then return "The approval failed: a step could not be done." end
  return "The rejection failed: a step could not be done, so the " .. what .. " may be partly deleted."
end
Response.Write("<h3>Moderation of " .. what .. " " .. html(id) .. "</h3>\r\n")

if post then
  local decision = Request("DECISION") or ""
  if decision ~= "APPROVE" and decision ~= "REJECT" then
    Response.Write("<p id='outcome'>No decision was sent: nothing changed.</p>\r\n")
  else
    local ok, err = pcall(function() forum:Moderate(kind, number, decision == "APPROVE") end)
    Response.Write("<p id='outcome'>" .. html(outcomeText(ok, err, decision == "APPROVE")) .. "</p>\r\n")
  end
  Response.Write("</BODY></HTML>\r\n")
  return
end

if not forum:ShowModerationItem(kind, number) then
  Response.Write("<p id='outcome'>This " .. what .. " no longer exists.</p>\r\n")
  Response.Write("</BODY></HTML>\r\n")
  return
end

local action = html(Request.ServerVariables("SCRIPT_NAME"))
Response.Write("<form method='POST' action='" .. action .. "'>\r\n")
Response.Write("<input type='hidden' name='TYPE' value='" .. html(kind) .. "'>\r\n")
Response.Write("<input type='hidden' name='ID' value='" .. html(id) .. "'>\r\n")
Response.Write("<button type='submit' name='DECISION' value='APPROVE' id='approve'>Approve</button>\r\n")
Response.Write("<button type='submit' name='DECISION' value='REJECT' id='reject'>Reject</button>\r\n")
Response.Write("</form>\r\n")
Response.Write("</BODY></HTML>\r\n")
