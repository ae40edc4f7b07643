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
local notify = Site.EnableReplyNotification
forum.EnableReplyNotification = not (notify == "0" or notify == "false" or notify == "False" or notify == "off")

-- The server has verified the login; only the site's moderators may decide.
local user = Request.ServerVariables("REMOTE_USER") or ""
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

local what = kind == "MSG" and "message" or "file"
Response.Write("<h3>Moderation of " .. what .. " " .. html(id) .. "</h3>\r\n")

if post then
  local decision = Request("DECISION") or ""
  if decision ~= "APPROVE" and decision ~= "REJECT" then
    Response.Write("<p id='outcome'>No decision was sent: nothing changed.</p>\r\n")
  else
    local ok = pcall(function() forum:Moderate(kind, number, decision == "APPROVE") end)
    if not ok then
      Response.Write("<p id='outcome'>The moderation failed: the " .. what ..
                     " may no longer exist, or a step could not be done.</p>\r\n")
    elseif decision == "APPROVE" then
      Response.Write("<p id='outcome'>The " .. what .. " is approved.</p>\r\n")
    else
      Response.Write("<p id='outcome'>The " .. what .. " is rejected and deleted.</p>\r\n")
    end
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
