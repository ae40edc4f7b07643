-- The administration page, behind the server's login: only the users that
-- the configuration names in Administrators (blanks or commas between
-- names) reach the component; any other signed-in user is refused here.
local user = Request.ServerVariables("REMOTE_USER") or ""

local function listed(name, list)
  for one in string.gmatch(list or "", "[^%s,]+") do
    if one == name then return true end
  end
  return false
end

if user == "" or not listed(user, Site.Administrators) then
  Response.Status = "403 Forbidden"
  Response.Write("<HTML><HEAD><META charset='utf-8'><TITLE>Administration</TITLE></HEAD><BODY>\r\n")
  Response.Write("<p id='outcome'>Only the administrators of this site may use the administration.</p>\r\n")
  Response.Write("</BODY></HTML>\r\n")
  return
end

local adm = Server.CreateObject("TolvaForumAdm.TolvaForumAdm")

local function setFromSite(property, key)
  local value = Site[key]
  if value ~= nil and value ~= "" then adm[property] = value end
end

adm.ForceAuthentication = true
adm.ConnectString = Site.ConnectString
setFromSite("UploadPath", "UploadPath")
setFromSite("ImagesPath", "ImagesPath")
setFromSite("Language", "Language")
setFromSite("DefaultForumStatus", "AdminDefaultForumStatus")
setFromSite("DefaultSortField", "AdminDefaultSortField")
setFromSite("DefaultSortOrder", "AdminDefaultSortOrder")
setFromSite("AdminTemplatePath", "AdminTemplatePath")

adm:ShowForumAdm()
